// Host stand-in for the platform's system property calls (bionic provides them on a device).
#pragma once

#define PROP_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of `name` (at most PROP_VALUE_MAX - 1 characters and a NUL) into `value`,
// which must hold PROP_VALUE_MAX bytes. Answers the value's length; 0 and "" when unset.
// A property never set in this process answers the environment variable of the same name.
int __system_property_get(const char* name, char* value);

// Sets `name` to `value`; an empty value unsets it. Answers 0, or -1 for a null or over-long
// name or value.
int __system_property_set(const char* name, const char* value);

#ifdef __cplusplus
}
#endif
