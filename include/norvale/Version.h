/* The framework's exported version symbols, readable from C and C++ hosts.
   Context: any thread (constants). */
#ifndef NORVALE_VERSION_H_
#define NORVALE_VERSION_H_

#ifndef NORVALE_EXPORT
#define NORVALE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The framework's version number: 1.0. */
NORVALE_EXPORT extern const double NorvaleVersionNumber;
/* The build's version text: names the framework and its build project, ends with the build
   number and a line break. */
NORVALE_EXPORT extern const unsigned char NorvaleVersionString[];

#ifdef __cplusplus
}
#endif

#endif /* NORVALE_VERSION_H_ */
