// The request decoders of CNelForm: URL-encoded, plain text, multipart, and
// QueryString, which reads the POST body from standard input.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "nelbuffer.h"
#include "nelform.h"
#include "nelglobal.h"

#include "cgirun.h"
#include "testutil.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Values and names are read as C strings, so text after a NUL byte does not show, and upload data
// is left out. One comparison with the result checks names, values, order and count together.
Fields FieldsOf(CNelForm& form)
{
    Fields fields;
    for (int i = 0; i < form.nCount; i++)
        fields.emplace_back(form.Data(i)->strTag.pszText, form.Data(i)->data.strValue.pszText);
    return fields;
}

// The size is passed along because some bodies hold NUL bytes, where a plain C string would end.
CNelBuffer BufferOf(const std::string& str)
{
    return CNelBuffer(str.data(), static_cast<unsigned int>(str.size()));
}

// A saved upload name: the seconds and three digits of milliseconds, then the extension.
bool IsSaveName(const std::string& strName, const std::string& strExtension)
{
    // The length check has to come first: it keeps the subtraction in the next condition from
    // wrapping below zero. The 4 stands for at least one digit of seconds plus three of
    // milliseconds, so a ".jpg" name needs 8 characters.
    if (strName.size() < 4 + strExtension.size() ||
        strName.compare(strName.size() - strExtension.size(), std::string::npos, strExtension) != 0)
        return false;
    std::string strDigits = strName.substr(0, strName.size() - strExtension.size());
    // npos means that no character other than a digit was found.
    return strDigits.find_first_not_of("0123456789") == std::string::npos;
}

// An empty buffer gives an empty string without pData being used, so a buffer that holds no block
// can be compared too.
std::string BytesOf(const CNelBuffer& buf)
{
    return buf.nLength > 0 ? std::string(buf.pData, buf.nLength) : std::string();
}

}  // namespace

TEST(NelFormQuery, UrlEncoded)
{
    // A piece is split at its first '=' before decoding, so "%3D" in a name stays part of the name
    // and "k=a=b" keeps "a=b". A piece without '=' becomes a value under the empty name; "other"
    // is then a repeat of that name and is dropped. Empty pieces are skipped. A decoded CR LF
    // becomes LF, while a lone CR stays.
    struct Case {
        const char* pszText;
        Fields fields;
    } cases[] = {
        {"a=1&b=x+y%21", {{"a", "1"}, {"b", "x y!"}}},
        {"a=1&a=2", {{"a", "1"}}},
        {"flag&other&x=1", {{"", "flag"}, {"x", "1"}}},
        {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"v=l1%0D%0Al2%0D", {{"v", "l1\nl2\r"}}},
        {"v=a%00b", {{"v", "a"}}},
        {"%61%3D=%3D&=e", {{"a=", "="}, {"", "e"}}},
        {"k=a=b", {{"k", "a=b"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Each case needs a new form: entries left from the case before would block equal names
        // and change the count.
        CNelForm form;
        EXPECT_EQ(form.QueryUrlEncoded(c.pszText), static_cast<int>(c.fields.size()))
            << c.pszText;
        EXPECT_EQ(FieldsOf(form), c.fields) << c.pszText;
    }
    CNelForm form;
    // A null text counts as no fields.
    EXPECT_EQ(form.QueryUrlEncoded(nullptr), 0);
}

TEST(NelFormQuery, TextPlainTakesTextAsSent)
{
    CNelForm form;
    // Only '&' and the first '=' separate here. The line break stays inside the value of "a",
    // "%41+x" is not decoded, and the second "c" is dropped, which leaves three entries.
    EXPECT_EQ(form.QueryTextPlain("a=1\r\nb=2&c=%41+x&c=2&tok"), 3);
    EXPECT_EQ(FieldsOf(form), (Fields{{"a", "1\r\nb=2"}, {"c", "%41+x"}, {"", "tok"}}));
}

TEST(NelFormQuery, DecodersAppendAndCountWhatTheyAdded)
{
    CNelForm form;
    form.Add("a", "0");
    // The result is the number of entries added, not the form's total. "a" is already there and
    // keeps "0", so only "b" counts; in the next call "b" is the repeat and only "c" counts.
    EXPECT_EQ(form.QueryUrlEncoded("a=1&b=2"), 1);
    EXPECT_EQ(form.QueryTextPlain("b=3&c=4"), 1);
    EXPECT_EQ(FieldsOf(form), (Fields{{"a", "0"}, {"b", "2"}, {"c", "4"}}));
}

TEST(NelFormQuery, MultipartFieldsAndUpload)
{
    // The length is given because the data holds a NUL byte. It also ends in its own CR LF, so the
    // decoder may take off just the one line break that belongs to the delimiter.
    std::string strFile("\x89PNG\r\n\0\x01\r\n", 10);
    std::string strBody =
        "-----b7\r\n"
        "Content-Disposition: form-data; name=\"comment\"\r\n\r\n"
        "x\r\ny\r\n"
        "-----b7\r\n"
        "Content-Disposition: form-data; name=\"photo\"; filename=\"C:\\dir\\photo.jpg\"\r\n"
        "Content-Type: image/png\r\n\r\n" +
        strFile +
        "\r\n-----b7\r\n"
        "Content-Disposition: form-data; name=\"comment\"\r\n\r\n"
        "second\r\n"
        "-----b7\r\n"
        "Content-Disposition: form-data; name=\"empty\"; filename=\"\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n"
        "\r\n"
        "-----b7\r\n"
        "Content-Disposition: form-data\r\n\r\nunnamed\r\n"
        "-----b7\r\n"
        "Content-Disposition: form-data; name=\"short\"\r\n\r\nab"
        "-----b7\r\n"
        "no header end\r\n"
        "-----b7--\r\n";
    CNelForm form;
    CNelBuffer body = BufferOf(strBody);
    // Four pieces count: the first "comment", "photo", "empty" and "short". The second "comment"
    // repeats a name, one piece has no name, one has no blank line after its header, and the
    // closing delimiter brings no field.
    EXPECT_EQ(form.QueryMultipart(body), 4);
    // The line break inside "x\r\ny" becomes LF, and the upload's value is the last component of
    // the path sent. "short" is empty because the two bytes before a delimiter are dropped as its
    // line break, which here takes "ab".
    EXPECT_EQ(FieldsOf(form),
              (Fields{{"comment", "x\ny"}, {"photo", "photo.jpg"}, {"empty", ""}, {"short", ""}}));

    CNelFormItem& photo = form.Data("photo")->data;
    // The extension comes from the file name sent, not from the type, which says image/png here.
    EXPECT_TRUE(IsSaveName(photo.strSaveName.pszText, ".jpg"))
        << photo.strSaveName.pszText;
    EXPECT_STREQ(photo.strMimeType.pszText, "image/png");
    // Upload data must come through byte for byte: unlike a text value, it keeps its CR LF pairs
    // and goes on past the NUL.
    EXPECT_EQ(BytesOf(photo.bufData), strFile);

    // An empty file name still gives an entry with its type, but no save name and no data.
    CNelFormItem& empty = form.Data("empty")->data;
    EXPECT_STREQ(empty.strSaveName.pszText, "");
    EXPECT_STREQ(empty.strMimeType.pszText, "application/octet-stream");
    EXPECT_EQ(empty.bufData.nLength, 0);
    EXPECT_STREQ(form.Data("comment")->data.strMimeType.pszText, "");
}

TEST(NelFormQuery, MultipartUploadDetails)
{
    // The type is the rest of the header block; a name without a dot has
    // no extension; the file name is the last path component.
    std::string strBody =
        "--b\r\n"
        "Content-Type: text/plain\r\nContent-Disposition: form-data; name=\"f\"; "
        "filename=\"/home/u/README\"\r\n\r\nhi\r\n"
        "--b--\r\n";
    CNelForm form;
    CNelBuffer body = BufferOf(strBody);
    // The name and file name are found even though they follow the Content-Type line, so the order
    // of the header lines does not matter for them.
    EXPECT_EQ(form.QueryMultipart(body), 1);
    CNelFormItem& item = form.Data("f")->data;
    EXPECT_STREQ(item.strValue.pszText, "README");
    EXPECT_TRUE(IsSaveName(item.strSaveName.pszText, ""))
        << item.strSaveName.pszText;
    EXPECT_STREQ(item.strMimeType.pszText,
                 "text/plain\r\nContent-Disposition: form-data; name=\"f\"; "
                 "filename=\"/home/u/README\"");
    EXPECT_EQ(BytesOf(item.bufData), "hi");
}

// Without a first line there is no delimiter to cut at: nothing is taken.
TEST(NelFormQuery, MultipartWithoutDelimiterAddsNothing)
{
    // The first text opens with an empty line, the second has no line break at all, the third is
    // empty, and the last has a delimiter line with nothing after it.
    const char* texts[] = {
        "\r\n--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--\r\n",
        "--b Content-Disposition: form-data; name=\"a\" 1 --b--",
        "",
        "--b\r\n",
    };
    for (const char* pszText : texts) {
        CNelForm form;
        CNelBuffer body(pszText);
        EXPECT_EQ(form.QueryMultipart(body), 0) << pszText;
        EXPECT_EQ(form.nCount, 0) << pszText;
    }
    CNelForm form;
    // A buffer that was never filled must work as well as one made from an empty text.
    CNelBuffer empty;
    EXPECT_EQ(form.QueryMultipart(empty), 0);
}

// An upload that fills most of the body takes the body's own block over
// instead of a copy; a small one is copied and leaves the body as it was.
TEST(NelFormQuery, LargeUploadTakesTheBodyOver)
{
    std::string strFile(100000, '\0');
    // The pattern repeats only after 251 bytes, so data shifted by a few bytes would not match.
    // Each byte is 7 above the one before, modulo 251, so CR is followed by 20 and never by LF,
    // and no delimiter line can appear inside the data.
    for (size_t i = 0; i < strFile.size(); i++)
        strFile[i] = static_cast<char>(i * 7 % 251);
    // Both rounds use a body of about the same size; only the upload's share changes, from nearly
    // all of it to 10 bytes.
    for (bool bLarge : {true, false}) {
        std::string strBytes = bLarge ? strFile : strFile.substr(0, 10);
        std::string strBody = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\n" +
                              strBytes + "\r\n--b\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\n" +
                              (bLarge ? "text" : strFile) + "\r\n--b--\r\n";
        CNelForm form;
        CNelBuffer body = BufferOf(strBody);
        EXPECT_EQ(form.QueryMultipart(body), 2);
        // EXPECT_TRUE on a comparison keeps 100,000 bytes out of a failure message.
        EXPECT_TRUE(BytesOf(form.Data("f")->data.bufData) == strBytes) << bLarge;
        // In the small round the text field is the pattern itself, whose first byte is 0, so the
        // value starts with a NUL.
        EXPECT_EQ(form.Data("t")->data.strValue.pszText[0], bLarge ? 't' : '\0');
        // A caller cannot count on the body after QueryMultipart: it is empty once its block has
        // moved to the upload.
        EXPECT_TRUE(BytesOf(body) == (bLarge ? "" : strBody)) << bLarge;
    }
}

// Each piece is cut and decoded in one pass, and names are looked up through
// the form's index: a search per field, or a scan of the whole body for every
// piece, would take many minutes over these bodies.
TEST(NelFormQuery, LongBodiesDecodeInLinearTime)
{
    CNelForm form;
    // About a million separators with nothing between them give no field.
    EXPECT_EQ(form.QueryUrlEncoded(std::string(1 << 20, '&').c_str()), 0);
    EXPECT_EQ(form.nCount, 0);

    const int n = 200000;
    std::string strFields;
    for (int i = 0; i < n; i++)
        strFields += "f" + std::to_string(i) + "=v%2B" + std::to_string(i) + "&";
    strFields += "f7=again";
    // The closing "f7=again" repeats a name, so the count is n and not n + 1, and "f7" keeps its
    // first value. "%2B" decodes to '+', which gives "v+7"; the plain text decoder below leaves it
    // as sent.
    EXPECT_EQ(form.QueryUrlEncoded(strFields.c_str()), n);
    EXPECT_STREQ(form.Value("f7").pszText, "v+7");
    EXPECT_STREQ(form.Data(n - 1)->data.strValue.pszText, "v+199999");
    CNelForm formPlain;
    EXPECT_EQ(formPlain.QueryTextPlain(strFields.c_str()), n);
    EXPECT_STREQ(formPlain.Value("f7").pszText, "v%2B7");

    std::string strBody;
    for (int i = 0; i < n; i++)
        strBody += "--b\r\nContent-Disposition: form-data; name=\"m" + std::to_string(i % (n / 2)) +
                   "\"\r\n\r\nv" + std::to_string(i) + "\r\n";
    strBody += "--b--\r\n";
    CNelForm formMultipart;
    CNelBuffer body = BufferOf(strBody);
    // Names start over after n / 2 pieces, so the second half adds nothing. "m99999" comes at
    // 99999 and again at 199999, and the first one stays.
    EXPECT_EQ(formMultipart.QueryMultipart(body), n / 2);
    EXPECT_STREQ(formMultipart.Value("m99999").pszText, "v99999");
}

// QueryString takes the request from go.env and the body from stdin, so a test calls Input and
// Request before it. go.env is shared by the whole process; the copy made with the fixture is put
// back after each test.
class QueryStringTest : public ::testing::Test {
protected:
    testutil::TempDir dir;
    CNelEnv saved = go.env;

    void TearDown() override { go.env = saved; }

    // Points standard input at a file holding strBody.
    void Input(const std::string& strBody)
    {
        testutil::WriteText(dir / "stdin", strBody);
        // Opening the file anew starts reading at its first byte and clears an end-of-file state
        // left by the case before. Binary mode keeps CR LF as it is.
        ASSERT_NE(std::freopen((dir / "stdin").c_str(), "rb", stdin), nullptr);
    }
    // The length is passed as text, so that a case can give forms such as " 5" or "-4".
    void Request(const char* pszMethod, const char* pszType, const char* pszLength,
                 const char* pszQuery)
    {
        go.env.strRequestMethod = pszMethod;
        go.env.strContentType = pszType;
        go.env.strContentLength = pszLength;
        go.env.strQueryString = pszQuery;
    }
};

TEST_F(QueryStringTest, BodyByContentTypeThenQueryString)
{
    // Body fields come first and win over equal names in the query string. The method matches in
    // any case, and the type may carry parameters. A type that is not recognized is read as plain
    // text. With " 5" only "a=%41" is read and "xyz" is left. A length of 0 or below skips the
    // body but not the query string, and a GET ignores its body.
    struct Case {
        const char* pszMethod;
        const char* pszType;
        const char* pszLength;  // null: the body's length
        std::string strBody;
        const char* pszQuery;
        Fields fields;
    } cases[] = {
        {"POST", "application/x-www-form-urlencoded", "9", "name=post", "name=get&q=1",
         {{"name", "post"}, {"q", "1"}}},
        {"post", "application/x-www-form-urlencoded; charset=UTF-8", " 5", "a=%41xyz", "",
         {{"a", "A"}}},
        {"POST", "text/plain", "9", "a=1\r\nb=2", "", {{"a", "1\r\nb=2"}}},
        {"POST", "", "5", "a=%41", "", {{"a", "%41"}}},
        {"POST", "Multipart/Form-Data", "5", "a=%41", "", {{"a", "%41"}}},  // exact case only
        {"POST", "multipart/form-data; boundary=b", nullptr,
         "--b\r\nContent-Disposition: name=\"m\"\r\n\r\nv\r\n--b--", "", {{"m", "v"}}},
        {"POST", "text/plain", "0", "a=1", "q=1", {{"q", "1"}}},
        {"POST", "text/plain", "-4", "a=1", "", {}},
        {"GET", "application/x-www-form-urlencoded", "3", "a=1", "b=2", {{"b", "2"}}},
        {"POST", "text/plain", "40", "a=1&b=2", "", {{"a", "1"}, {"b", "2"}}},  // short body
        {"POST", "text/plain", "7", std::string("a=1\0b=2", 7), "", {{"a", "1"}}},
        {"GET", "", "", "", "", {}},
    };
    for (const Case& c : cases) {
        Input(c.strBody);
        std::string strLength = c.pszLength ? c.pszLength : std::to_string(c.strBody.size());
        Request(c.pszMethod, c.pszType, strLength.c_str(), c.pszQuery);
        CNelForm form;
        form.Add("old", "entry");  // QueryString starts from an empty form
        EXPECT_EQ(form.QueryString(), static_cast<int>(c.fields.size())) << c.strBody;
        EXPECT_EQ(FieldsOf(form), c.fields) << c.strBody;
    }
}

TEST_F(QueryStringTest, ReadsExactlyTheAnnouncedLength)
{
    Input("a=1&b=2");
    Request("POST", "text/plain", "3", "");
    CNelForm form;
    EXPECT_EQ(form.QueryString(), 1);
    EXPECT_EQ(FieldsOf(form), (Fields{{"a", "1"}}));
    char sz[8] = {};
    // Seven bytes are asked for and four are left after "a=1"; the eighth byte of sz stays zero
    // and ends the string. A reader that took more than three bytes would leave fewer here.
    EXPECT_EQ(std::fread(sz, 1, sizeof sz - 1, stdin), 4u);  // the rest stays unread
    EXPECT_STREQ(sz, "&b=2");
}

// A body that ends before its announced length (here before its closing
// delimiter): an upload at its end holds the bytes that came, and no zeros
// for the ones that did not.
TEST_F(QueryStringTest, ShortBodyGivesNoMadeUpBytes)
{
    std::string strBody =
        "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\nxyz\r\n";
    Input(strBody);
    // Twenty more bytes are announced than the file holds.
    std::string strLength = std::to_string(strBody.size() + 20);
    Request("POST", "multipart/form-data; boundary=b", strLength.c_str(), "");
    CNelForm form;
    EXPECT_EQ(form.QueryString(), 1);
    // The last piece runs to the end of what came, less its line break. Padding up to the
    // announced length would make this longer than three bytes.
    EXPECT_EQ(BytesOf(form.Data("f")->data.bufData), "xyz");
}

TEST_F(QueryStringTest, DecodersTraceTheirInputAndCount)
{
    // The log settings are global like go.env, but the fixture does not restore them, so this test
    // does it itself.
    CNelLog saved = go.log;
    go.log.Initialize((dir / "trace.log").c_str());
    go.log.nTrace = 1;
    Input("a=1");
    Request("POST", "text/plain", "3", "b=2");
    CNelForm form;
    form.QueryString();
    // The piece after the delimiter has no header end, so nothing is added and the count in the
    // trace stays at 2.
    CNelBuffer body("--b\r\nx");
    form.QueryMultipart(body);
    go.log = saved;

    std::string strLog = testutil::ReadText(dir / "trace.log");
    // Cuts the prefix off at the start of each line, then moves on past the next newline. Without
    // the break, a last line with no newline would make npos + 1 wrap to 0 and start the loop
    // over.
    for (size_t nPos = 0; nPos < strLog.size(); nPos = strLog.find('\n', nPos) + 1) {
        long nPid = 0;
        strLog.erase(nPos, cgirun::TracePrefixAt(strLog, nPos, nPid));
        if (strLog.find('\n', nPos) == std::string::npos)
            break;
    }
    // The number in the END lines is the form's total, not what the call added: 1 after the body,
    // 2 after the query string, and still 2 after the multipart body.
    EXPECT_EQ(strLog,
              "QueryTextPlain START\n --- QueryString dump start ---\n[a=1]\n"
              " --- QueryString dump  end ---\n"
              "QueryTextPlain END item num=1\n"
              "QueryUrlEncoded START\n --- QueryString dump start ---\n[b=2]\n"
              " --- QueryString dump  end ---\n"
              "QueryUrlEncoded END item num=2\n"
              "QueryMultipart START\n --- QueryString dump start ---\n[--b\r\nx]\n"
              " --- QueryString dump  end ---\n"
              "QueryMultipart END item num=2\n");
}
