#!/usr/bin/perl
# Perl's Encode as a second oracle of the end-to-end tests, beside oracle.py:
#   encode_oracle.pl FILE.eml...   print a JSON list, one object per message:
#       subject   the Subject header decoded by Encode's MIME-Header
#       body      the body by its Content-Transfer-Encoding (7bit, base64) and
#                 charset (ISO-2022-JP, UTF-8), line ends as LF
use strict;
use warnings;
use Encode qw(decode);
use Encode::MIME::Header;
use JSON::PP;
use MIME::Base64 qw(decode_base64);

sub message {
    my ($path) = @_;
    open(my $fh, '<:raw', $path) or die "$path: $!";
    local $/;
    my $data = <$fh>;
    close($fh);
    $data =~ s/\r\n/\n/g;
    my ($head, $body) = split(/\n\n/, $data, 2);
    $head =~ s/\n(?=[ \t])//g;    # unfold: a line break before white space goes
    my %fields;
    for my $line (split(/\n/, $head)) {
        $fields{lc $1} = $2 if $line =~ /^([^:]+):[ \t]*(.*)$/;
    }
    my ($charset) = ($fields{'content-type'} // '') =~ /charset="?([^";\s]+)/i;
    my $cte = lc($fields{'content-transfer-encoding'} // '7bit');
    my $bytes = $cte eq 'base64' ? decode_base64($body) : $body;
    my $text = decode($charset // 'us-ascii', $bytes);
    $text =~ s/\r\n/\n/g;
    return { subject => decode('MIME-Header', $fields{subject} // ''), body => $text };
}

print JSON::PP->new->utf8->canonical->encode([map { message($_) } @ARGV]);
