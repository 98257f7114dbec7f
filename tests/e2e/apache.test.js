'use strict';
// The sample installation under Debian's Apache httpd, set up by the README's guide as it
// stands (a2enmod cgid, a2disconf serve-cgi-bin, AllowOverride for the CGI directory,
// whose shipped .htaccess files alone do the protecting), on a copy of /etc/apache2.
const { serverTests } = require('./serverflow');

serverTests('Apache', site => site.startApacheGuide());
