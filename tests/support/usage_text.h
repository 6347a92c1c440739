/* The usage text that the tool prints, for the modules it lists. */
#ifndef TARN_USAGE_TEXT_H
#define TARN_USAGE_TEXT_H

#include <string>

inline std::string usageFor(const std::string &modules)
{
    return "tarncfg: Usage:\ntarncfg { -install | -uninstall } [-m <module>]\nwhere module can "
           "be " +
           modules + "\n\n";
}

#endif
