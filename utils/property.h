// The one way every system property is read: anew at each use, never cached.
#pragma once

#include <sys/system_properties.h>

#include <cstdlib>
#include <cstring>

namespace remosaic {

// An unset or empty property reads as `fallback`; the text is converted as atoi does.
static inline int readIntProperty(const char* name, const char* fallback) {
    char value[PROP_VALUE_MAX];
    memset(value, 0, sizeof(value));
    if (__system_property_get(name, value) == 0) {
        strcpy(value, fallback);
    }
    return atoi(value);
}

}  // namespace remosaic
