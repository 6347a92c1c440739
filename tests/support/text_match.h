/* Small tests on texts that many tests ask: whether one holds or ends in
 * another and how often a part occurs. */
#ifndef TARN_TEXT_MATCH_H
#define TARN_TEXT_MATCH_H

#include <string>

inline bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

inline bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

/* Occurrences of part in text, overlapping ones included. */
inline int countOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

#endif
