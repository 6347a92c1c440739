/* The mapping of the tool's tree and dotted names to LDAP names. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "names.h"

TEST(RefNames, TreeSuffix)
{
    EXPECT_EQ(ref_treeSuffix("CORP_TREE"), "dc=CORP_TREE");
    EXPECT_EQ(ref_treeSuffix("a-1"), "dc=a-1");
    // Each of these names is refused: the empty one, and those with a blank, a comma, an equals
    // sign, a dot or bytes outside ASCII. The refusal is an empty string, which no accepted name
    // yields.
    for (const char *bad : {"", "a b", "a,b", "a=b", "a.b", "tr\xc3\xa9"})
        EXPECT_EQ(ref_treeSuffix(bad), "") << bad;
    EXPECT_EQ(ref_treeSuffix(nullptr), "");
}

TEST(RefNames, DottedNameToDn)
{
    // Types come out in lower case. A name without types gets cn for its first part and ou for the
    // rest, so admin.it.corp ends in ou=corp, not o=corp. A dot separates parts unless a backslash
    // stands before it, and one part with an empty type or value empties the whole result.
    static const struct {
        const char *name;
        const char *dn;
    } cases[] = {
        {"CN=admin.O=corp", "cn=admin,o=corp,dc=T"},
        {"cn=admin.ou=it.o=corp", "cn=admin,ou=it,o=corp,dc=T"},
        {"OU=servers.O=corp.[Root]", "ou=servers,o=corp,dc=T"},
        {"admin.it.corp", "cn=admin,ou=it,ou=corp,dc=T"},
        {"CN=a\\.b.O=corp", "cn=a.b,o=corp,dc=T"},
        {"CN=a,b+c.O=x=y", "cn=a\\,b\\+c,o=x\\=y,dc=T"},
        {"CN= lead.O=trail ", "cn=\\ lead,o=trail\\ ,dc=T"},
        {"dc=mycontainer.dc=mycompany.dc=com", "dc=mycontainer,dc=mycompany,dc=com,dc=T"},
        {"", ""},
        {"CN=admin..O=corp", ""},
        {"CN=.O=corp", ""},
        {"=admin.O=corp", ""},
        {"C N=admin", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ref_nameToDn(c.name, "dc=T"), c.dn) << c.name;
    EXPECT_EQ(ref_nameToDn(nullptr, "dc=T"), "");
    EXPECT_EQ(ref_nameToDn("CN=admin", ""), "");
}

TEST(RefNames, PathBelowSuffix)
{
    // The outermost entry comes first, the order in which a parent exists before its child.
    EXPECT_EQ(ref_pathBelow("cn=admin,ou=it,o=corp,dc=T", "dc=T"),
              (std::vector<std::string>{"o=corp,dc=T", "ou=it,o=corp,dc=T",
                                        "cn=admin,ou=it,o=corp,dc=T"}));
    /* an escaped comma is no step */
    EXPECT_EQ(ref_pathBelow("cn=a\\,b,o=corp,dc=T", "dc=T"),
              (std::vector<std::string>{"o=corp,dc=T", "cn=a\\,b,o=corp,dc=T"}));
    EXPECT_TRUE(ref_pathBelow("dc=T", "dc=T").empty());
    EXPECT_TRUE(ref_pathBelow("o=corp,dc=U", "dc=T").empty());
    // The text ends in dc=T, but no comma stands before it, so comparing the ending alone would
    // accept it.
    EXPECT_TRUE(ref_pathBelow("o=corpdc=T", "dc=T").empty());
}

TEST(RefNames, ContainerEntries)
{
    EXPECT_EQ(ref_containerLdif("o=corp,dc=T"),
              "dn: o=corp,dc=T\nobjectClass: organization\no: corp\n\n");
    // The dn line keeps the type's case; the attribute line has it in lower case.
    EXPECT_EQ(ref_containerLdif("OU=servers,o=corp,dc=T"),
              "dn: OU=servers,o=corp,dc=T\nobjectClass: organizationalUnit\nou: servers\n\n");
    EXPECT_EQ(ref_containerLdif("cn=a\\,b,dc=T", "simpleSecurityObject"),
              "dn: cn=a\\,b,dc=T\nobjectClass: organizationalRole\n"
              "objectClass: simpleSecurityObject\ncn: a,b\n\n");
    EXPECT_EQ(ref_containerLdif("st=x,dc=T"),
              "dn: st=x,dc=T\nobjectClass: extensibleObject\nst: x\n\n");
}
