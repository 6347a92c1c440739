// The German catalog as the simulated host installs it, through the tool's
// own tables, writer and reader: labels stay English, and the German
// parameter file reads back exactly as the English one does.
#include <gtest/gtest.h>

#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "modules.h"
#include "params.h"

namespace
{

const char kLocaleDir[] = "/usr/share/locale";

std::vector<CfgParam *> allTables()
{
    std::vector<CfgParam *> t = {common_params};
    for (int i = 0; i < cfg_moduleRows(); i++)
        if (moduleInfo[i].params != nullptr)
            t.push_back(moduleInfo[i].params);
    return t;
}

void resetSlots()
{
    for (CfgParam *table : allTables())
        for (CfgParam *row = table; row->label != nullptr; row++)
            cfg_setSlot(row->value, nullptr);
}

// Every row's slot by label and table, "<null>" when unset.
std::map<std::string, std::string> snapshot()
{
    std::map<std::string, std::string> s;
    int t = 0;
    for (CfgParam *table : allTables()) {
        for (CfgParam *row = table; row->label != nullptr; row++)
            s[std::to_string(t) + ":" + row->label] = *row->value ? *row->value : "<null>";
        t++;
    }
    return s;
}

// The parameter file for mode and mask in the current locale; the block
// format is looked up afresh.
std::string render(int mode, int mask)
{
    paramformat = nullptr;
    char *buf = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buf, &size);
    if (fp == nullptr)
        return "";
    cfg_createInpFile(fp, mode, mask);
    fclose(fp);
    std::string out(buf, size);
    free(buf);
    return out;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// The lines that can carry a value: neither comments nor continuations.
std::vector<std::string> readableLines(const std::string &text)
{
    std::vector<std::string> out;
    for (const std::string &line : lines(text))
        if (line[0] != '#' && line[0] != ' ' && line[0] != '\t' && line[0] != '\n')
            out.push_back(line);
    return out;
}

void readBack(const std::string &text, int mask)
{
    for (const std::string &line : lines(text)) {
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        cfg_getParams(buf.data(), mask);
    }
}

class GermanCatalog : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        unsetenv("LANGUAGE");
        bindtextdomain("install", kLocaleDir);
        textdomain("install");
        resetSlots();
    }
    void TearDown() override
    {
        setlocale(LC_ALL, "C");
        resetSlots();
        paramformat = nullptr;
    }
    void german()
    {
        ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "no de_DE.UTF-8 locale";
    }
    void english()
    {
        ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    }
};

TEST_F(GermanCatalog, LabelsStayEnglish)
{
    german();
    ASSERT_STREQ(gettext("Required"), "ja") << "the German catalog is not in use";
    for (CfgParam *table : allTables())
        for (CfgParam *row = table; row->label != nullptr; row++)
            EXPECT_STREQ(gettext(row->label), row->label);
}

// For every mode and mask, with empty and with filled slots: the German file
// differs only in its comments, and reading it back stores what reading the
// English one stores (placeholders nothing, defaults and values themselves).
TEST_F(GermanCatalog, FormReadsBackAsTheEnglishOne)
{
    for (int filled = 0; filled <= 1; filled++)
        for (int mode = CFG_CMDLINE; mode <= CFG_UPGRADE; mode++)
            for (int mask = 0; mask <= 7; mask++) {
                SCOPED_TRACE(testing::Message()
                             << "filled " << filled << " mode " << mode << " mask " << mask);
                std::map<std::string, std::string> stored[2];
                std::string text[2];
                for (int lang = 0; lang < 2; lang++) {
                    if (lang == 0)
                        english();
                    else
                        german();
                    resetSlots();
                    if (filled)
                        for (CfgParam *table : allTables())
                            for (CfgParam *row = table; row->label != nullptr; row++)
                                cfg_setSlot(row->value, (std::string(row->label) + " v").c_str());
                    text[lang] = render(mode, mask);
                    resetSlots();
                    readBack(text[lang], mask);
                    stored[lang] = snapshot();
                }
                EXPECT_NE(text[0], text[1]);
                EXPECT_EQ(readableLines(text[0]), readableLines(text[1])) << text[1];
                EXPECT_EQ(stored[0], stored[1]) << text[1];
            }
}

TEST_F(GermanCatalog, TreeRootEndingsStillFound)
{
    german();
    const struct {
        const char *name;
        int result;
    } cases[] = {
        {"O=corp.[Root]", -1}, {"CN=x=[root]", -1},  {"a.[ROOT]", -1},
        {"O=corp[Root]", 0},   {"corp.[Wurzel]", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isRootObject(c.name), c.result) << c.name;
    }
}

} // namespace
