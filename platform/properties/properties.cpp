// In-process system properties for host builds, with the environment as a fallback.
#include <sys/system_properties.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr size_t kNameMax = 255;

std::mutex& lock() {
    static std::mutex m;
    return m;
}

// A transparent comparator: a lookup by name builds no std::string, so reading a property
// allocates nothing, as on a device.
std::map<std::string, std::string, std::less<>>& store() {
    static std::map<std::string, std::string, std::less<>> s;
    return s;
}

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
    if (value == nullptr) return 0;
    value[0] = '\0';
    if (name == nullptr) return 0;

    std::lock_guard<std::mutex> guard(lock());
    const char* found = nullptr;
    auto it = store().find(name);
    if (it != store().end()) {
        found = it->second.c_str();
    } else {
        found = getenv(name);
    }
    if (found == nullptr) return 0;

    size_t len = strnlen(found, PROP_VALUE_MAX - 1);
    memcpy(value, found, len);
    value[len] = '\0';
    return static_cast<int>(len);
}

extern "C" int __system_property_set(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return -1;
    size_t nameLen = strlen(name);
    if (nameLen == 0 || nameLen > kNameMax || strlen(value) > PROP_VALUE_MAX - 1) return -1;

    // An unset property stays in the store as "", so the environment no longer answers for it:
    // a test that unsets a property sees it unset whatever the shell exported.
    std::lock_guard<std::mutex> guard(lock());
    store()[name] = value;
    return 0;
}
