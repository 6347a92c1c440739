// The value rules: tree names, driver options and choices, white space, admin
// names, names ending in the tree root, and the presence and validity tests
// over filled value slots for each mode.
#include <gtest/gtest.h>

#include <libintl.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "param_slots.h"
#include "params.h"
#include "test_catalog.h"

namespace
{

const int TARN = 1 << MOD_TARN;
const int PELLAM = 1 << MOD_PELLAM;
const int VELDRA = 1 << MOD_VELDRA;

struct TextCase {
    const char *text;
    int expected;
};

TEST(TreeName, AllowedCharacters)
{
    const TextCase cases[] = {
        {"CORPORATE_TREE", 0}, {"my-tree", 0},  {"T1", 0},     {"_-", 0},      {"", -1},
        {"my tree", -1},       {"my.tree", -1}, {"tree!", -1}, {"tree\n", -1}, {"tab\there", -1},
        {"\xe9t\xe9", -1},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cfg_parsetree(c.text), c.expected);
    }
    EXPECT_EQ(cfg_parsetree(nullptr), -1);
}

TEST(DriverNumbers, OptionsAndChoices)
{
    struct Case {
        const char *text;
        int option;
        int choice;
    };
    const Case cases[] = {
        {"1", 1, 1},  {"2", 2, 2},   {"3", 3, 3},  {"4", 4, 0}, {"0", 0, 0},
        {"5", 0, 0},  {"01", 0, 0},  {"1x", 0, 0}, {" ", 0, 0}, {"", 0, 0},
        {" 1", 0, 0}, {"1\n", 0, 0}, {"a", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(isValidDriverOption(c.text), c.option);
        EXPECT_EQ(isValidDriverChoice(c.text), c.choice);
    }
    EXPECT_EQ(isValidDriverOption(nullptr), 0);
    EXPECT_EQ(isValidDriverChoice(nullptr), 0);
}

TEST(WhiteText, EmptyOrOnlySpace)
{
    const TextCase cases[] = {
        {"", 1}, {" ", 1}, {" \t\n\v\f\r", 1}, {"a", 0}, {"  x  ", 0}, {"\t.", 0},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isWhite(c.text), c.expected);
    }
}

TEST(AdminName, Forms)
{
    const TextCase cases[] = {
        {"admin.mycompany", 1},
        {"CN=admin.O=mycompany", 1},
        {"CN=admin.DC=example.DC=com", 1},
        {"CN=admin.o = x", 1},
        {"CN=admin. \tO\t=\tx", 1},
        {"CN=admin.OU=is.O=mycompany", 1},
        {"CN=admin.col=x", 1}, // three type letters still fit
        {"admin. ", 0},        // its only '.' is followed by white space
        {"admin", 0},
        {"admin.", 0},
        {"admin.   ", 0},
        {"CN=admin.OU=is", 0}, // U is no type letter
        {"CN=admin.O=", 0},    // nothing after '='
        {"CN=admin.O=  ", 0},  // only white after '='
        {"CN=admin.O=my.company", 0},
        {"CN=admin.cold=x", 0}, // a type of four letters does not fit
        {"CN=admin.ccccccccccccccccccccccccccccccc=x", 0},
        {"CN=admin.=x", 0},      // no type at all
        {"CN=admin.O x", 0},     // no '='
        {"=admin.mycompany", 0}, // typed form: "mycompany" is no type
        {"", 0},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidAdmin(c.text), c.expected);
    }
    EXPECT_EQ(isValidAdmin(nullptr), 0);
}

TEST(RootObject, EndsInTreeRoot)
{
    const TextCase cases[] = {
        {"O=corp.[Root]", -1}, {"CN=x=[root]", -1}, {"a.[ROOT]", -1}, {"..[Root]", -1},
        {"O=corp[Root]", 0},   {"[Root]", 0},       {".[Root]", -1},  {"corp.Root", 0},
        {"corp.[Root].", 0},   {"corp.[RoOt]", 0},  {"", 0},          {"x", 0},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isRootObject(c.text), c.expected);
    }
}

class Rules : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        clearValueSlots();
    }
    void TearDown() override
    {
        SetUp();
    }

    // Every required value of an install of all three modules, valid.
    static void fillInstall()
    {
        cfg_setSlot(&adminName, "CN=admin.O=corp");
        cfg_setSlot(&treeName, "CORP_TREE");
        cfg_setSlot(&createTARNTree, "yes");
        cfg_setSlot(&serverContext, "O=corp");
        cfg_setSlot(&wstationContext, "OU=ws.O=corp");
        cfg_setSlot(&partitionRoot, "O=corp");
    }

    static std::string check(int (*test)(int, int), int mode, int mask, int *result)
    {
        testing::internal::CaptureStderr();
        *result = test(mode, mask);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Rules, AllValuesAvailInstall)
{
    int result = -1;
    // Neither admin name nor tree name: only the first row is reported.
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, 0, &result),
              "Error in parameter Admin Name and Context ...\n");
    EXPECT_EQ(result, 0);

    cfg_setSlot(&adminName, "CN=admin.O=corp");
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, 0, &result),
              "Error in parameter Tree Name ...\n");
    EXPECT_EQ(result, 0);

    cfg_setSlot(&treeName, "my tree");
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, 0, &result), "Invalid treename...\n");
    EXPECT_EQ(result, 0);

    cfg_setSlot(&treeName, "my_tree");
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, 0, &result), "");
    EXPECT_EQ(result, 1);

    // The module rows are looked at only for modules in the mask.
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, TARN, &result),
              "Error in parameter Create TARN Tree ...\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, PELLAM | VELDRA, &result),
              "Error in parameter WorkStation Context ...\n");
    EXPECT_EQ(result, 0);

    fillInstall();
    // Optional rows (IP Address, DB Files Dir, all of veldra) may be empty;
    // a bit above the module rows is ignored.
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, 0xff, &result), "");
    EXPECT_EQ(result, 1);

    cfg_setSlot(&serverContext, "");
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, TARN | PELLAM, &result),
              "Error in parameter Server Context ...\n");
    EXPECT_EQ(result, 0);
}

TEST_F(Rules, AllValuesAvailOtherModes)
{
    int result = -1;
    const int modes[] = {CFG_UNINSTALL, CFG_UPGRADE, CFG_CMDLINE};
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(check(cfg_allValuesAvail, mode, TARN | PELLAM | VELDRA, &result),
                  "Error in parameter Admin Name and Context ...\n");
        EXPECT_EQ(result, 0);
        // An install-only required row (tree name, server context) and a bad
        // tree name are not looked at.
        cfg_setSlot(&adminName, "CN=admin.O=corp");
        cfg_setSlot(&treeName, "bad tree!");
        EXPECT_EQ(check(cfg_allValuesAvail, mode, TARN | PELLAM | VELDRA, &result), "");
        EXPECT_EQ(result, 1);
        SetUp();
    }
}

TEST_F(Rules, TreeRuleOnlyWhileRequired)
{
    int result = -1;
    CfgParam *tree = &common_params[1];
    ASSERT_STREQ(tree->label, "Tree Name");
    cfg_setSlot(&adminName, "CN=admin.O=corp");
    cfg_setSlot(&treeName, "bad tree");
    tree->required = 0;
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, 0, &result), "");
    EXPECT_EQ(result, 1);
    tree->required = 1;
    EXPECT_EQ(check(cfg_allValuesAvail, CFG_INSTALL, 0, &result), "Invalid treename...\n");
    EXPECT_EQ(result, 0);
}

TEST_F(Rules, YesNoValues)
{
    struct Case {
        const char *value;
        int passes;
        const char *after;
    };
    const Case cases[] = {
        {"yes", 1, "YES"}, {"Yes", 1, "YES"},   {"NO", 1, "NO"}, {"no", 1, "NO"},     {"Y", 0, "Y"},
        {"N", 0, "N"},     {"true", 0, "TRUE"}, {"1", 0, "1"},   {"yes ", 0, "YES "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        cfg_setSlot(&createTARNTree, c.value);
        int result = -1;
        std::string err = check(cfg_validate, CFG_INSTALL, TARN, &result);
        EXPECT_EQ(result, c.passes);
        EXPECT_EQ(err, c.passes ? "" : "Error in parameter Create TARN Tree ...\n");
        EXPECT_STREQ(createTARNTree, c.after);
    }

    // An absent yes/no value passes; the account flags follow the same rule.
    cfg_setSlot(&createTARNTree, nullptr);
    cfg_setSlot(&createPartitionStr, "no");
    cfg_setSlot(&overWriteStr, "maybe");
    int result = -1;
    EXPECT_EQ(check(cfg_validate, CFG_INSTALL, TARN | PELLAM, &result),
              "Error in parameter OverWrite Flag ...\n");
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(createPartitionStr, "NO");
    EXPECT_STREQ(overWriteStr, "MAYBE");
}

TEST_F(Rules, DriverOptionsStoreTheirNumbers)
{
    struct Case {
        const char *value;
        int number;
    };
    const Case cases[] = {
        {"1", 1}, {"2", 2},  {"3", 3},  {"4", 4}, {"0", 0},
        {"5", 0}, {"01", 0}, {"1x", 0}, {" ", 0}, {nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        cfg_setSlot(&tarnDriverOption, c.value);
        cfg_setSlot(&nscpDriverOption, "2");
        cfg_setSlot(&drv_chosen, "3");
        tarnDriverOptionInt = nscpDriverOptionInt = drv_chosenInt = 7;
        int result = -1;
        std::string err = check(cfg_validate, CFG_INSTALL, VELDRA, &result);
        EXPECT_EQ(tarnDriverOptionInt, c.number);
        if (c.number != 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(err, "");
            EXPECT_EQ(nscpDriverOptionInt, 2);
            EXPECT_EQ(drv_chosenInt, 3);
        } else {
            // stops at the first failure: the later rows keep their integers
            EXPECT_EQ(result, 0);
            EXPECT_EQ(err, "Invalid TARN Driver Option...\n");
            EXPECT_EQ(nscpDriverOptionInt, 7);
            EXPECT_EQ(drv_chosenInt, 7);
        }
    }
}

TEST_F(Rules, DriverChoiceAndNscpOption)
{
    cfg_setSlot(&tarnDriverOption, "1");
    cfg_setSlot(&nscpDriverOption, "9");
    int result = -1;
    EXPECT_EQ(check(cfg_validate, CFG_INSTALL, VELDRA, &result), "Invalid NSCP Driver Option...\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(nscpDriverOptionInt, 0);

    cfg_setSlot(&nscpDriverOption, "4");
    cfg_setSlot(&drv_chosen, "4");
    EXPECT_EQ(check(cfg_validate, CFG_INSTALL, VELDRA, &result), "Invalid Driver Choice...\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(nscpDriverOptionInt, 4);
    EXPECT_EQ(drv_chosenInt, 0);

    // Without the veldra bit nothing of its table is tested.
    tarnDriverOptionInt = nscpDriverOptionInt = drv_chosenInt = 1;
    EXPECT_EQ(check(cfg_validate, CFG_INSTALL, TARN | PELLAM, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(drv_chosenInt, 1);
}

TEST_F(Rules, ValidateTestsOnlyRowsOfTheMode)
{
    int result = -1;
    // Upgrade: the install-only NSCP row is not tested and keeps its 1.
    cfg_setSlot(&tarnDriverOption, "3");
    cfg_setSlot(&nscpDriverOption, "bad");
    cfg_setSlot(&drv_chosen, "2");
    cfg_setSlot(&createTARNTree, "bad");
    EXPECT_EQ(check(cfg_validate, CFG_UPGRADE, TARN | PELLAM | VELDRA, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(tarnDriverOptionInt, 3);
    EXPECT_EQ(nscpDriverOptionInt, 1);
    EXPECT_EQ(drv_chosenInt, 2);
    EXPECT_STREQ(createTARNTree, "bad");

    // Uninstall: none of the three integers is touched, bad values or not.
    SetUp();
    cfg_setSlot(&tarnDriverOption, "x");
    cfg_setSlot(&drv_chosen, "x");
    tarnDriverOptionInt = nscpDriverOptionInt = drv_chosenInt = 5;
    EXPECT_EQ(check(cfg_validate, CFG_UNINSTALL, TARN | PELLAM | VELDRA, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(tarnDriverOptionInt, 5);
    EXPECT_EQ(nscpDriverOptionInt, 5);
    EXPECT_EQ(drv_chosenInt, 5);

    // The common rows are not validated: a bad tree name passes here.
    SetUp();
    cfg_setSlot(&treeName, "bad tree");
    EXPECT_EQ(check(cfg_validate, CFG_INSTALL, 0, &result), "");
    EXPECT_EQ(result, 1);
}

// Messages come from the catalog: the parameter message is a format for the
// untranslated label, the others are printed as they stand, and the tree root
// is recognised in the catalog's rendering.
TEST_F(Rules, CatalogTexts)
{
    TestCatalog cat;
    bool on = cat.on({
        {"Error in parameter %s ...\n", "Bad %s!\n"},
        {"Invalid TARN Driver Option...\n", "100%s bad option\n"},
        {"Invalid Driver Choice...\n", "%d%% choice\n"},
        {"Invalid treename...\n", "50% tree %s\n"},
        {"[Root]", "[Raiz]"},
        {"Create TARN Tree", "Baum"},
    });
    std::string yesNo, option, choice, tree;
    int results[4] = {-1, -1, -1, -1};
    int roots[3] = {1, 1, 1};
    if (on) {
        cfg_setSlot(&createTARNTree, "maybe");
        yesNo = check(cfg_validate, CFG_INSTALL, TARN, &results[0]);
        cfg_setSlot(&tarnDriverOption, "9");
        option = check(cfg_validate, CFG_INSTALL, VELDRA, &results[1]);
        cfg_setSlot(&tarnDriverOption, "1");
        cfg_setSlot(&nscpDriverOption, "1");
        cfg_setSlot(&drv_chosen, "9");
        choice = check(cfg_validate, CFG_INSTALL, VELDRA, &results[2]);
        cfg_setSlot(&adminName, "CN=admin.O=corp");
        cfg_setSlot(&treeName, "bad tree");
        tree = check(cfg_allValuesAvail, CFG_INSTALL, 0, &results[3]);
        roots[0] = isRootObject("O=corp.[Raiz]");
        roots[1] = isRootObject("O=corp.[Root]");
        roots[2] = isRootObject("O=corp.[root]");
    }
    cat.off();
    if (!on)
        GTEST_SKIP() << "no C.UTF-8 locale";

    EXPECT_EQ(yesNo, "Bad Create TARN Tree!\n");
    EXPECT_EQ(option, "100%s bad option\n");
    EXPECT_EQ(choice, "%d%% choice\n");
    EXPECT_EQ(tree, "50% tree %s\n");
    for (int r : results)
        EXPECT_EQ(r, 0);
    EXPECT_EQ(roots[0], -1);
    EXPECT_EQ(roots[1], 0);
    EXPECT_EQ(roots[2], -1);
}

} // namespace
