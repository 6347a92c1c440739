/* The editor dialogue of the collection: the editor taken from EDITOR, the
 * first question, the editor run on the parameter file and, while it does
 * not open, the question for another editor. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include "console.h"
#include "editor.h"
#include "i18n.h"
#include "shell.h"

char termtype[] = "TERM=ansi";

#define COMMAND_SIZE 6144

static const char defaultEditor[] = "/bin/vi";

/* Answers to the editor questions that end the tool, compared whole. */
static const char *const exitWords[] = {"exit", "Exit", "EXIT", nullptr};

/* Whether the answer filled the buffer without its line ending there. */
static int answerCut(const char *buf, size_t size, int n)
{
    return (size_t)n == size - 1 && buf[n - 1] != '\n';
}

static void printNoAnswer(void)
{
    fputs(_("No answer could be read from the standard input.\n"), stderr);
}

static void exitOnExitWord(const char *answer)
{
    for (const char *const *w = exitWords; *w != nullptr; w++) {
        if (strcmp(answer, *w) == 0)
            exit(0);
    }
}

/* Copies text into buf (size bytes); 0 when it fits, -1 when not. */
static int copyText(char *buf, size_t size, const char *text)
{
    size_t len = strlen(text);
    if (len >= size)
        return -1;
    memcpy(buf, text, len + 1);
    return 0;
}

/* The editor named by EDITOR, or the default editor. */
static int chooseEditor(char *editor, size_t size)
{
    const char *env = getenv("EDITOR");
    if (env == nullptr || env[0] == '\0')
        env = defaultEditor;
    if (copyText(editor, size, env) != 0) {
        fputs(_("The editor name is too long.\n"), stderr);
        return -1;
    }
    return 0;
}

const char *cfg_editorQuestion(void)
{
    /* TRANSLATORS: %s is the editor command. The answer is typed right after the
       dots; the English word exit, as typed, ends the program, so keep 'exit'. */
    return _("Your default editor, '%s' will now be opened.\nType 'exit' to quit or press "
             "<Enter> to continue ...");
}

const char *cfg_editorNameQuestion(void)
{
    /* TRANSLATORS: %s is /bin/vi. The answer, an editor's path or the English word
       exit, is typed right after the last blank: keep 'exit', the leading line
       end and the blanks before the line ends. */
    return _("\nUnable to open the editor...\nEnter the name of the editor to use with full "
             "path. \nPress <Enter> to use (%s). \nYou can choose to quit the program by typing "
             "'exit'. ");
}

/* The first editor question. Returns 0 to go on, -1 when no answer came. */
static int askFirstQuestion(const char *editor)
{
    char answer[CFG_ANSWER_SIZE];

    printf(cfg_editorQuestion(), editor);
    fflush(stdout);
    if (cfg_readAnswer(answer, sizeof answer) < 0) {
        printNoAnswer();
        return -1;
    }
    exitOnExitWord(answer);
    fputs(" \n", stdout);
    fflush(stdout);
    return 0;
}

int cfg_startEditorDialogue(char *editor, size_t size)
{
    const char *term = getenv("TERM");
    if (term == nullptr || term[0] == '\0')
        putenv(termtype);
    if (chooseEditor(editor, size) != 0)
        return -1;
    return askFirstQuestion(editor);
}

/* The dialogue after an editor that did not open: a new editor name into
 * editor. Returns 0 with the name set, -1 on no answer or a name too long. */
static int askEditorName(char *editor, size_t size)
{
    char answer[CFG_ANSWER_SIZE];

    fprintf(stderr, cfg_editorNameQuestion(), defaultEditor);
    int n = cfg_readAnswer(answer, sizeof answer);
    if (n < 0) {
        printNoAnswer();
        return -1;
    }
    if (answerCut(answer, sizeof answer, n)) {
        fputs(_("The editor name is too long.\n"), stderr);
        return -1;
    }
    if (n == 0)
        return copyText(editor, size, defaultEditor);
    exitOnExitWord(answer);
    if (copyText(editor, size, answer) != 0) {
        fputs(_("The editor name is too long.\n"), stderr);
        return -1;
    }
    return 0;
}

/* The editor did not open when the shell says that the command ended with
 * exit status 1; any other status, the shell's own for a command it cannot
 * find included, is taken for a finished edit. */
static int editorNotOpened(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

int cfg_editFile(char *editor, size_t size, const char *path)
{
    char command[COMMAND_SIZE];

    for (;;) {
        int len = snprintf(command, sizeof command, "%s %s", editor, path);
        if (len < 0 || (size_t)len >= sizeof command) {
            fputs(_("The editor command line is too long.\n"), stderr);
            return -1;
        }
        int status = cfg_shell(command);
        if (!editorNotOpened(status))
            return 0;
        if (askEditorName(editor, size) != 0)
            return -1;
    }
}
