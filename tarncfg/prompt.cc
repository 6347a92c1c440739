/* The yes/no prompt that every question of the tool goes through, its answer
 * parser, and the in-place ASCII upper-casing used before yes/no values are
 * compared. */
#include <stdio.h>
#include <string.h>

#include "console.h"
#include "i18n.h"
#include "prompt.h"

/* One read takes at most 49 characters; a longer line is judged in pieces. */
#define ANSWER_SIZE 50

typedef struct AnswerWord {
    const char *text;
    int code;
} AnswerWord;

/* Compared in this order after upper-casing, whole and exact. */
static const AnswerWord answerWords[] = {
    {"Y", 'y'}, {"YES", 'y'}, {"N", 'n'}, {"NO", 'n'}, {nullptr, 0},
};

char *convert_to_en_upper(char *text)
{
    /* Plain byte arithmetic: the result must not depend on the locale. */
    for (char *p = text; *p != '\0'; p++) {
        if (*p >= 'a' && *p <= 'z')
            *p = (char)(*p - 'a' + 'A');
    }
    return text;
}

int is_inp_valid(char *answer)
{
    convert_to_en_upper(answer);
    for (const AnswerWord *w = answerWords; w->text != nullptr; w++) {
        if (strcmp(answer, w->text) == 0)
            return w->code;
    }
    return 0;
}

const char *cfg_answerWord(int index, int *yes)
{
    if (index < 0 || (size_t)index >= sizeof answerWords / sizeof answerWords[0])
        return nullptr;
    *yes = answerWords[index].code == 'y';
    return answerWords[index].text;
}

const char *cfg_yesNoFormat(void)
{
    /* TRANSLATORS: the yes/no prompt; %s is the question. Only y, yes, n and no (in
       any case) are accepted, whatever the language, so keep the letters y and n
       and say what they mean, as in "(y = yes, n = no)". The answer is typed
       right after the colon: add nothing after it. */
    return _("%s (y/n):");
}

int cfg_repeatcheck(const char *question)
{
    char answer[ANSWER_SIZE];

    for (;;) {
        printf(cfg_yesNoFormat(), question);
        fflush(stdout);

        int n = cfg_readline(answer, sizeof answer, 0);
        /* No answer can come any more: count it as a no rather than judge
         * an old buffer or ask for ever. */
        if (n < 0)
            return 0;
        if ((size_t)n >= sizeof answer)
            n = (int)sizeof answer - 1;
        answer[n] = '\0';
        if (n > 0 && answer[n - 1] == '\n')
            answer[n - 1] = '\0';

        int code = is_inp_valid(answer);
        if (code == 'n')
            return 0;
        if (code == 'y')
            return 1;
    }
}
