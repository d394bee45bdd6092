/*
 * The one calling interface between a window of the suite and a plug-in library.
 *
 * A plug-in library exports exactly one function of this shape under its own name. The nine
 * by-value texts are null-terminated UTF-16; a null pointer is empty text. The callee neither
 * changes nor keeps them beyond the call. Input points to the caller's text pointer: only when
 * the plug-in's window closes with OK does the callee set *Input to a copy made with malloc(),
 * which the caller releases with free(). The result is nonzero for true.
 */
#ifndef QV_PLUGIN_H
#define QV_PLUGIN_H

#ifdef __cplusplus
#include <cstdint>
#define QV_PLUGIN_EXTERN_C extern "C"
#else
#include <stdint.h>
#include <uchar.h>
#define QV_PLUGIN_EXTERN_C
#endif

/* Libraries build with hidden visibility: this marks the one symbol they show. */
#define QV_PLUGIN_EXPORT QV_PLUGIN_EXTERN_C __attribute__((visibility("default")))

#define QV_PLUGIN_PARAMETERS                                                                     \
    const char16_t *Text, const char16_t *Port, const char16_t *IP, const char16_t *CaoZuoYuanID, \
        const char16_t *MoKuaiID, const char16_t *GongNeng, const char16_t *YinYong,              \
        const char16_t *ShuJuID, const char16_t *LinShi, char16_t **Input

typedef uint8_t (*QvPluginEntry)(QV_PLUGIN_PARAMETERS);

#endif /* QV_PLUGIN_H */
