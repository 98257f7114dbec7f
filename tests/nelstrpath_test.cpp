/*
 * Checks how a path is cut into directories, file name, base name and extension, and how it is
 * joined again. The path object is itself a string, and its parts are a snapshot that Split takes
 * of the text, so changing the text leaves them stale until the next Split. Directory and FullPath
 * build their results from those parts with the separator they are given. The tests cover a table
 * of path forms, the stale state, copying and a very long path.
 */
#include "nelstrpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strs = std::vector<std::string>;

Strs Dirs(const CNelStrPath& path)
{
    Strs v;
    for (int i = 0; i < path.aryDirectory.nCount; i++) v.push_back(path.aryDirectory.pItems[i].pszText);
    return v;
}

TEST(NelStrPath, Split)
{
    struct Case {
        const char* pszPath;
        Strs dirs;
        // The expected joins use "/" whatever the input used. FullPath puts a separator before the
        // file name even without directories, so "README" gives "/README". An empty component is
        // kept only at the front, where it marks an absolute path: "a//b/c" yields a and b.
        const char *pszFile, *pszBase, *pszExt, *pszDir, *pszFull;
    } cases[] = {
        {"/usr/local/www/form.cgi", {"", "usr", "local", "www"}, "form.cgi", "form", ".cgi",
         "/usr/local/www", "/usr/local/www/form.cgi"},
        {"skin/default/", {"skin", "default"}, "", "", "", "skin/default", "skin/default/"},
        {"C:\\Data\\photo.JPG", {"C:", "Data"}, "photo.JPG", "photo", ".JPG", "C:/Data",
         "C:/Data/photo.JPG"},
        {"archive.tar.gz", {}, "archive.tar.gz", "archive.tar", ".gz", "", "/archive.tar.gz"},
        {".htaccess", {}, ".htaccess", "", ".htaccess", "", "/.htaccess"},
        {"README", {}, "README", "README", "", "", "/README"},
        {"a//b/c", {"a", "b"}, "c", "c", "", "a/b", "a/b/c"},
        {"/", {""}, "", "", "", "", "/"},
        {"", {}, "", "", "", "", "/"},
        {"dir.d/file", {"dir.d"}, "file", "file", "", "dir.d", "dir.d/file"},
        {"\\\\srv\\x.", {"", "srv"}, "x.", "x", ".", "/srv", "/srv/x."},
        // Shift_JIS: 0x83 0x5C is one character whose second byte is the backslash.
        {"up/\x83\x5C\x83\x67.txt", {"up"}, "\x83\x5C\x83\x67.txt", "\x83\x5C\x83\x67", ".txt",
         "up", "up/\x83\x5C\x83\x67.txt"},
        // EUC-JP: every byte of 0x80 or above begins a pair.
        {"d\xA4\xA2/f", {"d\xA4\xA2"}, "f", "f", "", "d\xA4\xA2", "d\xA4\xA2/f"},
    };
    for (const Case& c : cases) {
        CNelStrPath path;
        path.Split(c.pszPath);
        // Split leaves the text as given; backslashes turn into slashes only in the joined
        // results.
        EXPECT_STREQ(path.pszText, c.pszPath);
        EXPECT_EQ(Dirs(path), c.dirs) << c.pszPath;
        EXPECT_STREQ(path.strFileName.pszText, c.pszFile) << c.pszPath;
        EXPECT_STREQ(path.strBaseName.pszText, c.pszBase) << c.pszPath;
        EXPECT_STREQ(path.strExtension.pszText, c.pszExt) << c.pszPath;
        EXPECT_STREQ(path.Directory("/").pszText, c.pszDir) << c.pszPath;
        EXPECT_STREQ(path.FullPath("/").pszText, c.pszFull) << c.pszPath;
    }
}

TEST(NelStrPath, PartsFollowSplitOnly)
{
    // The constructor stores the text without splitting it, so the parts start empty.
    CNelStrPath path("a/b.c");
    EXPECT_EQ(path.aryDirectory.nCount, 0);
    EXPECT_STREQ(path.strFileName.pszText, "");
    EXPECT_EQ(path.aryDirectory.nGrowStep, 10);

    path.Split();
    EXPECT_STREQ(path.strFileName.pszText, "b.c");

    path = "x/y/z.d";  // the text changes, the parts still describe a/b.c
    EXPECT_STREQ(path.pszText, "x/y/z.d");
    EXPECT_EQ(Dirs(path), (Strs{"a"}));
    EXPECT_STREQ(path.strFileName.pszText, "b.c");
    // A null argument splits the text already held, which is now x/y/z.d.
    path.Split(nullptr);
    EXPECT_EQ(Dirs(path), (Strs{"x", "y"}));
    EXPECT_STREQ(path.strExtension.pszText, ".d");

    // Offset 2 of "x/y/z.d" points at "y/z.d" inside the object's own buffer, so Split must not
    // release or overwrite that buffer before it has taken the argument.
    path.Split(path.pszText + 2);  // the argument may be its own text
    EXPECT_STREQ(path.pszText, "y/z.d");
    EXPECT_EQ(Dirs(path), (Strs{"y"}));

    EXPECT_STREQ(path.Directory("\\").pszText, "y");
    path.Split("/a/b/c");
    EXPECT_STREQ(path.Directory("\\").pszText, "\\a\\b");
    // The parts are "", "a" and "b", so an empty separator leaves just "ab".
    EXPECT_STREQ(path.Directory("").pszText, "ab");
}

TEST(NelStrPath, CopiesCarryTheParts)
{
    CNelStrPath path("/srv/www/index.html");
    path.Split();
    CNelStrPath pathCopy(path);
    EXPECT_STREQ(pathCopy.pszText, "/srv/www/index.html");
    EXPECT_EQ(Dirs(pathCopy), (Strs{"", "srv", "www"}));
    EXPECT_STREQ(pathCopy.strBaseName.pszText, "index");

    CNelStrPath pathOther("q");
    // Assigning one path to another replaces the parts as well, unlike assigning plain text, which
    // leaves them alone.
    pathOther = path;
    EXPECT_STREQ(pathOther.pszText, "/srv/www/index.html");
    EXPECT_STREQ(pathOther.strExtension.pszText, ".html");
    EXPECT_EQ(Dirs(pathOther), Dirs(path));

    // String operations work on the path text.
    EXPECT_EQ(path.Find("www", 0), 5);
    // Through the base reference only the text grows.
    CNelString& str = path;
    str += "x";
    EXPECT_STREQ(path.pszText, "/srv/www/index.htmlx");
}

// An uploaded file name comes from the request: a name of half a million
// directories splits, and joins again, in one pass each (cutting every
// component out by measuring the whole path would take minutes).
TEST(NelStrPath, LongPaths)
{
    const int n = 500000;
    std::string strPath;
    for (int i = 0; i < n; i++) strPath += "d\\";
    strPath += "f.txt";
    CNelStrPath path;
    path.Split(strPath.c_str());
    EXPECT_EQ(path.aryDirectory.nCount, n);
    EXPECT_STREQ(path.strFileName.pszText, "f.txt");
    std::string strJoined = path.FullPath("/").pszText;
    // One-byte separators replace one-byte separators, so the length stays 2 * 500000 + 5 =
    // 1000005.
    EXPECT_EQ(strJoined.size(), strPath.size());
    EXPECT_EQ(strJoined.substr(strJoined.size() - 9), "d/d/f.txt");
}

}  // namespace
