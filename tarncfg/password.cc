/* The password dialogue, one loop for the collection and for the helper that
 * plug-ins call: the entry read without echo, the tests of an empty entry and
 * of blanks, the re-entry, and the accepted password kept in password. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "i18n.h"
#include "passread.h"
#include "password.h"
#include "wipe.h"

/* One entry, its newline removed. */
#define ENTRY_SIZE 1024

int cfg_formatPrompt(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int len = vsnprintf(buf, size, format, args);
    va_end(args);
    return len >= 0 && (size_t)len < size ? 0 : -1;
}

const char *cfg_passwordPrompt(void)
{
    /* TRANSLATORS: the password prompt; %s is the administrator's name. The
       password is typed right after the colon, without echo. */
    return _("Enter the password for %s:");
}

const char *cfg_passwordAgainPrompt(void)
{
    /* TRANSLATORS: the prompt for the password a second time; %s is the
       administrator's name. The password is typed right after the colon. */
    return _("Re-enter the password for %s:");
}

const char *cfg_emptyPasswordQuestion(void)
{
    /* TRANSLATORS: a yes/no question: " (y/n):" follows it and the answer is
       typed after that. */
    return _("You entered a NULL password. Confirm entry?");
}

static int enterPrompt(char *buf, size_t size, const char *name)
{
    return cfg_formatPrompt(buf, size, cfg_passwordPrompt(), name);
}

static int reenterPrompt(char *buf, size_t size, const char *name)
{
    return cfg_formatPrompt(buf, size, cfg_passwordAgainPrompt(), name);
}

/* The prompt buffer of a dialogue: the caller's size, within the largest. */
static size_t promptSize(const CfgPasswordAsk *ask)
{
    return ask->promptSize < CFG_PROMPT_SIZE_MAX ? ask->promptSize : CFG_PROMPT_SIZE_MAX;
}

int cfg_passwordPromptsFit(const CfgPasswordAsk *ask)
{
    char prompt[CFG_PROMPT_SIZE_MAX];
    size_t size = promptSize(ask);
    if (enterPrompt(prompt, size, ask->name) != 0)
        return 0;
    return !ask->reentry || reenterPrompt(prompt, size, ask->name) == 0;
}

int cfg_keepPassword(const char *text)
{
    char *copy = strdup(text);
    if (copy == nullptr)
        return -1;
    if (password != nullptr) {
        cfg_wipe(password, strlen(password));
        free(password);
    }
    password = copy;
    return 0;
}

static int confirmNull(void)
{
    return cfg_repeatcheck(cfg_emptyPasswordQuestion());
}

/* The loop of the dialogue; the entries live in the caller's buffers. */
static int dialogue(const CfgPasswordAsk *ask, const char *prompt, char *reprompt, size_t size,
                    char *first, char *second)
{
    for (;;) {
        if (cfg_readpassword(prompt, first, ENTRY_SIZE) != 0)
            return -1;
        /* both tests are made, the empty one first */
        int again = first[0] == '\0' && !confirmNull();
        if (strchr(first, ' ') != nullptr) {
            fputs(_("Password contains space character(s). Try again....\n"), stderr);
            again = 1;
        }
        if (again)
            continue;

        /* the entry becomes password before the re-entry: a re-entry that
         * differs starts the dialogue again and replaces it in turn */
        if (cfg_keepPassword(first) != 0)
            return -1;
        if (ask->reentry) {
            if (reenterPrompt(reprompt, size, ask->name) != 0) {
                fputs(ask->tooLong, stderr);
                return -1;
            }
            do {
                if (cfg_readpassword(reprompt, second, ENTRY_SIZE) != 0)
                    return -1;
            } while (second[0] == '\0' && !confirmNull());
            if (strcmp(first, second) != 0) {
                fputs(_("Passwords don't match. Try again...\n"), stderr);
                continue;
            }
        }

        /* an empty password is confirmed once more before it is taken */
        if (ask->confirmEmpty && first[0] == '\0' && !confirmNull())
            return CFG_PASSWORD_DECLINED;
        return 0;
    }
}

int cfg_askPassword(const CfgPasswordAsk *ask)
{
    char prompt[CFG_PROMPT_SIZE_MAX];
    char reprompt[CFG_PROMPT_SIZE_MAX];
    char first[ENTRY_SIZE];
    char second[ENTRY_SIZE];
    size_t size = promptSize(ask);

    if (enterPrompt(prompt, size, ask->name) != 0) {
        fputs(ask->tooLong, stderr);
        return -1;
    }
    int result = dialogue(ask, prompt, reprompt, size, first, second);
    cfg_wipe(first, sizeof first);
    cfg_wipe(second, sizeof second);
    return result;
}
