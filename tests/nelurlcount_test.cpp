// Links in a text, as maxlinks counts them.
#include "nelurlcount.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlCountTest, CountsSchemesAndWww)
{
    struct {
        const char* psz;
        int nLinks;
    } cases[] = {
        {"", 0},
        {nullptr, 0},
        {"Hello, I would like a brochure.", 0},
        {"http://example.com", 1},
        {"https://example.com/a?b=c", 1},
        {"HTTPS://EXAMPLE.COM", 1},
        {"see http://a.example and https://b.example.", 2},
        {"https://www.example.com/page", 1},  // one link, not two
        {"www.example.com", 1},
        {"Visit WWW.Example.com today", 1},
        {"(www.example.com)", 1},
        {"ttp://example.com", 1},    // the h dropped against auto-linking
        {"ttps://example.com", 1},
        {"xhttp://example.com", 1},  // a scheme counts wherever it stands
        {"http://a.example\nhttp://b.example\r\nhttp://c.example", 3},
        {"<a href=\"http://x.example\">http://x.example</a>", 2},
        {"[url=http://x.example]cheap[/url]", 1},
        {"http://", 0},
        {"http:// example", 0},
        {"https:///", 1},
        {"www.", 0},
        {"www..example", 0},
        {"awww.example", 0},
        {"info@www.example.com", 0},  // a mail address
        {"mail me at taro@example.jp", 0},
        {"example.com", 0},
        {"\x82\xa0www.example.jp", 1},      // right after Japanese text
        {"http://\xe4\xbe\x8b.jp/x y", 1},  // a host outside ASCII is one link
        {"http://a.example,http://b.example", 1},  // no blank between: one run
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.nLinks, CNelUrlCount::Count(c.psz)) << (c.psz ? c.psz : "null");
}

TEST(UrlCountTest, LongTextIsLinear)
{
    std::string s;
    for (int i = 0; i < 200000; i++)
        s += "wwwx http:/ ttp ";
    s += std::string(2000000, 'w');
    EXPECT_EQ(0, CNelUrlCount::Count(s.c_str()));
    std::string strLinks;
    for (int i = 0; i < 100000; i++)
        strLinks += "http://x.example ";
    EXPECT_EQ(100000, CNelUrlCount::Count(strLinks.c_str()));
}

}  // namespace
