/* tarnctl prompts: the questions that tarncfg may ask on its terminal, each
 * as the tool prints it in the current language, and the answers its yes/no
 * prompt accepts. The texts come from the functions that the tool's own
 * questions print, so they are the catalog's of the locale tarnctl runs in. */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "collect.h"
#include "editor.h"
#include "i18n.h"
#include "marshall.h"
#include "output.h"
#include "password.h"
#include "prompt.h"
#include "run.h"
#include "tarnctl.h"

/* How a question is answered. */
typedef enum {
    KIND_PASSWORD, /* typed without echo; the prompt carries the name */
    KIND_YESNO,    /* one of the answer words */
    KIND_EDITOR    /* Enter, a command or 'exit'; %s is an editor command */
} PromptKind;

static const char *const kindWords[] = {"password", "yesno", "editor"};

/* A question's text as the tool prints it: the yes/no prompt's format
 * around the question, or the question as it stands. */
typedef const char *(*QuestionFn)(void);

typedef struct Prompt {
    const char *id;
    PromptKind kind;
    QuestionFn text;
    int viaYesNo; /* printed through the yes/no prompt's format */
    int name;     /* %s stands for the administrator's name */
} Prompt;

/* clang-format off */
static const Prompt prompts[] = {
    { "password",             KIND_PASSWORD, cfg_passwordPrompt,         0, 1 },
    { "password_again",       KIND_PASSWORD, cfg_passwordAgainPrompt,    0, 1 },
    { "empty_password",       KIND_YESNO,    cfg_emptyPasswordQuestion,  1, 0 },
    { "remove_server_veldra", KIND_YESNO,    cfg_veldraRemovalQuestion,  1, 0 },
    { "remove_server",        KIND_YESNO,    cfg_serverRemovalQuestion,  1, 0 },
    { "retry",                KIND_YESNO,    cfg_retryQuestion,          1, 0 },
    { "edit_missing",         KIND_YESNO,    cfg_missingRetryQuestion,   0, 0 },
    { "edit_again",           KIND_YESNO,    cfg_editRetryQuestion,      0, 0 },
    { "editor",               KIND_EDITOR,   cfg_editorQuestion,         0, 0 },
    { "editor_name",          KIND_EDITOR,   cfg_editorNameQuestion,     0, 0 },
};
/* clang-format on */

/* The yes/no prompt's format with the question put in. */
static std::string asYesNo(const char *question)
{
    char *text = nullptr;
    int length = asprintf(&text, cfg_yesNoFormat(), question);
    std::string out = length >= 0 ? std::string(text, (size_t)length) : std::string(question);
    free(text);
    return out;
}

static std::string promptText(const Prompt *p)
{
    return p->viaYesNo ? asYesNo(p->text()) : std::string(p->text());
}

/* The text in double quotes on one line: line ends, tabs, quotes and
 * backslashes written as in C. */
static std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

int ctl_prompts(const CtlOptions *opt)
{
    nlohmann::ordered_json yes = nlohmann::ordered_json::array();
    nlohmann::ordered_json no = nlohmann::ordered_json::array();
    int isYes = 0;
    for (int i = 0; cfg_answerWord(i, &isYes) != nullptr; i++)
        (isYes ? yes : no).push_back(cfg_answerWord(i, &isYes));

    if (!opt->json) {
        for (const Prompt &p : prompts)
            printf("%-20s  %-8s  %s\n", p.id, kindWords[p.kind], quoted(promptText(&p)).c_str());
        return 0;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Prompt &p : prompts) {
        nlohmann::ordered_json entry;
        entry["id"] = p.id;
        entry["kind"] = kindWords[p.kind];
        entry["text"] = promptText(&p);
        entry["name"] = p.name != 0;
        list.push_back(entry);
    }
    nlohmann::ordered_json answer;
    answer["version"] = CTL_JSON_VERSION;
    answer["answers"] = {{"yes", yes}, {"no", no}};
    answer["prompts"] = list;
    answer["yesno_format"] = cfg_yesNoFormat();
    ctl_printJson(answer);
    return 0;
}
