#pragma once
// Export marker for the C entry points of the project's shared libraries.
// The libraries are built with hidden visibility; only functions marked
// KV_EXPORT appear in their dynamic symbol tables.

#ifdef __cplusplus
#define KV_EXTERN_C extern "C"
#else
#define KV_EXTERN_C
#endif

#define KV_EXPORT KV_EXTERN_C __attribute__((visibility("default")))
