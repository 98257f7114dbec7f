// What a visitor types arrives exactly: requests posted as a browser on a
// page in each encoding posts them, through the CGI to a recording mail
// command, every mail read by Python's email package and by Perl's Encode
// (tests/mail_oracle.py, tests/e2e/encode_oracle.pl) and compared with what
// was typed: the whole Windows-31J repertoire, JIS X 0208 alone (an
// ISO-2022-JP mail), and thousands of subjects with blanks in every position
// beside a corpus of body values.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "cgirun.h"
#include "testutil.h"

using namespace cgirun;

namespace {

const std::string kOracle = std::string(NEL_SOURCE_DIR) + "/tests/mail_oracle.py";
const std::string kPerlOracle = std::string(NEL_SOURCE_DIR) + "/tests/e2e/encode_oracle.pl";

// The form the oracle's requests are made for; its texts as mail_oracle.py names them.
const char* const kTitle = "お問い合わせ";
const char* const kHead = "ご連絡ありがとうございます。";
const char* const kFoot = "以上";

class ExactMailTest : public ::testing::Test {
protected:
    CgiSite site;

    void SetUp() override
    {
        WriteInstallation(site);
        site.Write("dat-system.dat", "opt_trace=0\nsendmail=exec ./mailer\n");
        site.Write("mailer", "#!/bin/sh\ncat > mails/$$.msg\n");
        chmod(site.Path("mailer").c_str(), 0755);
        site.Write("skin/default/templ_thanks.html", "THANKS\n");
    }

    // The test form: its charset setting (none: a form from before it), its
    // texts in pszCode (iconv's name of the code the settings file holds).
    void WriteForm(const std::string& strCharset, const char* pszCode)
    {
        auto text = [&](const char* psz) { return PercentEncode(testutil::Iconv(psz, "UTF-8", pszCode)); };
        site.Write("data/default/default0.dat",
                   "skindir=skin/default/\nmailto=owner@example.com\nsubject=subject\norderby=n,value\n"
                   "charset=" + strCharset + "\nmailtitle=" + text(kTitle) + "\nmailhead=" + text(kHead) +
                   "\nmailfoot=" + text(kFoot) + "\n");
    }

    // Posts every request the oracle makes of pszKind for a page in pszPage,
    // four at a time, and has the oracle read what was mailed: "ok N" or the faults.
    std::string PostAndRead(const char* pszKind, const char* pszPage)
    {
        site.Remove("mails");
        site.Remove("requests");
        site.MakeDir("mails");
        site.MakeDir("requests");
        testutil::Captured made = testutil::RunShell("python3 " + kOracle + " requests " + pszKind + " " +
                                                     pszPage + " " + site.Path("requests"));
        EXPECT_EQ(made.nStatus, 0);
        std::vector<std::string> bodies;
        for (const auto& entry : std::filesystem::directory_iterator(site.Path("requests")))
            if (entry.path().extension() == ".body")
                bodies.push_back(testutil::ReadText(entry.path().string()));
        std::atomic<size_t> nNext(0), nThanked(0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; t++) {
            threads.emplace_back([&] {
                for (size_t i; (i = nNext++) < bodies.size();) {
                    CgiResult r = site.Run(PostForm(bodies[i]), bodies[i]);
                    nThanked += r.nStatus == 0 && r.strOut.find("THANKS") != std::string::npos;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(nThanked, bodies.size());
        std::string strMails = "'" + site.Path("mails") + "'/*.msg";
        testutil::Captured perl = testutil::RunShell("perl " + kPerlOracle + " " + strMails + " > '" +
                                                     site.Path("perl.json") + "'");
        EXPECT_EQ(perl.nStatus, 0);
        testutil::Captured read = testutil::RunShell("python3 " + kOracle + " check '" +
                                                     site.Path("requests/expected.json") + "' '" +
                                                     site.Path("perl.json") + "' " + strMails);
        EXPECT_EQ(read.nStatus, 0);
        return read.strOut;
    }
};

}  // namespace

// Every character of Windows-31J (JIS X 0208, NEC row 13, the NEC-selected
// and the IBM extensions, half-width katakana, ASCII) in the subject and the
// body, from a page in each encoding: a UTF-8 mail. The Shift_JIS form
// without charset reads the request as the converter detects it.
TEST_F(ExactMailTest, EveryCharacterOfTheRepertoire)
{
    const struct {
        const char* pszPage;
        const char* pszCharset;
        const char* pszSettings;
    } cases[] = {
        {"utf-8", "utf-8", "UTF-8"},
        {"shift_jis", "shift_jis", "UTF-8"},
        {"euc-jp", "euc-jp", "SHIFT_JIS"},
        {"shift_jis", "", "SHIFT_JIS"},
    };
    for (const auto& c : cases) {
        WriteForm(c.pszCharset, c.pszSettings);
        EXPECT_EQ(PostAndRead("repertoire", c.pszPage), "ok 1") << c.pszPage << " " << c.pszCharset;
    }
}

// JIS X 0208 alone goes out as ISO-2022-JP and reads back the same, the
// standard's readings of six cells (U+301C for U+FF5E ...) counting as equal.
TEST_F(ExactMailTest, JisX0208InIso2022Jp)
{
    for (const char* pszCharset : {"", "utf-8"}) {
        WriteForm(pszCharset, "SHIFT_JIS");
        EXPECT_EQ(PostAndRead("jis0208", *pszCharset ? "utf-8" : "shift_jis"), "ok 1") << pszCharset;
    }
}

TEST_F(ExactMailTest, SubjectsAndBodiesFromAUtf8Page)
{
    WriteForm("utf-8", "UTF-8");
    std::string strRead = PostAndRead("corpus", "utf-8");
    EXPECT_EQ(strRead.substr(0, 3), "ok ") << strRead;
    EXPECT_GT(std::atoi(strRead.c_str() + 3), 1000);
}

// A Shift_JIS form as installations made before UTF-8 have it: no charset,
// settings in Shift_JIS.
TEST_F(ExactMailTest, SubjectsAndBodiesFromAShiftJisPage)
{
    WriteForm("", "SHIFT_JIS");
    std::string strRead = PostAndRead("corpus", "shift_jis");
    EXPECT_EQ(strRead.substr(0, 3), "ok ") << strRead;
}

TEST_F(ExactMailTest, SubjectsAndBodiesFromAnEucJpPage)
{
    WriteForm("euc-jp", "EUC-JP");
    std::string strRead = PostAndRead("corpus", "euc-jp");
    EXPECT_EQ(strRead.substr(0, 3), "ok ") << strRead;
}
