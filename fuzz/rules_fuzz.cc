/* The value rules. Input: a byte for the mode, a byte for the module mask,
 * then texts separated by NUL bytes. Each text goes through the single-value
 * tests; then the texts fill the value slots of the parameter tables in turn,
 * and the presence test and the rule table run over them. Checked: no
 * crash, every answer within its documented range, the texts and slots left
 * as they were (the yes/no slots only upper-cased), the integers the rule
 * table stores within their choices, and every message one of the catalog's
 * texts, shown once and only on a refusal. */
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "modules.h"
#include "params.h"
#include "tarncfg.h"

namespace
{

void checkText(const std::string &t)
{
    std::string copy = t;
    const char *s = copy.c_str();
    int tree = cfg_parsetree(s);
    FUZZ_CHECK(tree == 0 || tree == -1, s);
    int option = isValidDriverOption(s);
    FUZZ_CHECK(option >= 0 && option <= 4, s);
    int choice = isValidDriverChoice(s);
    FUZZ_CHECK(choice >= 0 && choice <= 3, s);
    /* a choice is a single digit, the same for both kinds up to 3 */
    FUZZ_CHECK(choice == 0 || option == choice, s);
    int white = isWhite(s);
    FUZZ_CHECK(white == 0 || white == 1, s);
    /* a white text holds no tree-name character */
    FUZZ_CHECK(!(white == 1 && t.size() > 0 && tree == 0), s);
    int admin = isValidAdmin(s);
    FUZZ_CHECK(admin == 0 || admin == 1, s);
    int root = isRootObject(s);
    FUZZ_CHECK(root == 0 || root == -1, s);
    FUZZ_CHECK(copy == t, "a single-value test changed its text");
}

/* Every slot of the tables once, with the text it was given. */
struct Slot {
    char **slot;
    bool set;
    std::string text;
};

std::vector<Slot> allSlots()
{
    std::vector<Slot> slots;
    std::vector<CfgParam *> tables{common_params};
    for (int i = 0; i < cfg_moduleRows(); i++)
        tables.push_back(moduleInfo[i].params);
    for (CfgParam *table : tables) {
        for (CfgParam *row = table; row != nullptr && row->label != nullptr; row++) {
            bool seen = false;
            for (const Slot &s : slots)
                seen = seen || s.slot == row->value;
            if (!seen)
                slots.push_back({row->value, false, ""});
        }
    }
    return slots;
}

/* The messages that the presence test and the rule table may print: the
 * catalog's texts, "Error in parameter" with any row's label. */
std::set<std::string> catalogMessages()
{
    std::set<std::string> texts{"Invalid treename...\n", "Invalid TARN Driver Option...\n",
                                "Invalid NSCP Driver Option...\n", "Invalid Driver Choice...\n"};
    std::vector<CfgParam *> tables{common_params};
    for (int i = 0; i < cfg_moduleRows(); i++)
        tables.push_back(moduleInfo[i].params);
    for (CfgParam *table : tables)
        for (CfgParam *row = table; row != nullptr && row->label != nullptr; row++)
            texts.insert(std::string("Error in parameter ") + row->label + " ...\n");
    return texts;
}

std::string upper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return text;
}

/* After the presence test every slot holds its text; after the rule table a
 * slot may hold it upper-cased (the yes/no rows). */
void checkSlots(const std::vector<Slot> &slots, bool mayUpperCase)
{
    for (const Slot &s : slots) {
        if (!s.set) {
            FUZZ_CHECK(*s.slot == nullptr, "slot set");
            continue;
        }
        FUZZ_CHECK(*s.slot != nullptr, "slot cleared");
        std::string now = *s.slot;
        FUZZ_CHECK(now == s.text || (mayUpperCase && now == upper(s.text)), s.text.c_str());
    }
}

void checkMessage(int result, const std::string &message)
{
    static const std::set<std::string> texts = catalogMessages();
    FUZZ_CHECK(result == 0 || result == 1, "result");
    if (result == 1)
        FUZZ_CHECK(message.empty(), message.c_str());
    else
        FUZZ_CHECK(texts.count(message) == 1, message.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int mode = data[0] & 3;
    int mask = data[1];
    std::string rest((const char *)data + 2, size - 2);

    std::vector<std::string> texts = splitAtNul(rest);
    for (const std::string &t : texts)
        checkText(t);
    FUZZ_CHECK(isValidDriverOption(nullptr) == 0 && isValidDriverChoice(nullptr) == 0,
               "absent text");

    /* Slot k takes text k: an empty text leaves it absent, a lone 0xff byte
     * makes it an empty text, which counts as absent all the same. */
    std::vector<Slot> slots = allSlots();
    for (size_t k = 0; k < slots.size(); k++) {
        Slot &s = slots[k];
        s.set = k < texts.size() && !texts[k].empty();
        s.text = s.set && texts[k] == "\xff" ? "" : s.set ? texts[k] : "";
        cfg_setSlot(s.slot, s.set ? s.text.c_str() : nullptr);
    }

    Capture c;
    captureStderr(&c);
    int result = cfg_allValuesAvail(mode, mask);
    std::string message = releaseStderr(&c);
    checkMessage(result, message);
    checkSlots(slots, false);

    /* An integer that no row tests keeps what it held: start from 7, which
     * no rule ever stores; a stored one is a choice, and never 0 when the
     * table accepted every row. */
    tarnDriverOptionInt = nscpDriverOptionInt = drv_chosenInt = 7;
    captureStderr(&c);
    result = cfg_validate(mode, mask);
    message = releaseStderr(&c);
    checkMessage(result, message);
    checkSlots(slots, true);
    const struct {
        int value, highest;
    } numbers[] = {{tarnDriverOptionInt, 4}, {nscpDriverOptionInt, 4}, {drv_chosenInt, 3}};
    for (const auto &n : numbers) {
        FUZZ_CHECK(n.value == 7 || (n.value >= 0 && n.value <= n.highest), "stored integer");
        FUZZ_CHECK(result == 0 || n.value != 0, "accepted with a refused number");
    }

    for (Slot &s : slots)
        cfg_setSlot(s.slot, nullptr);
    return 0;
}
