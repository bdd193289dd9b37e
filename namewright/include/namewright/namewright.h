/* The plug-in's one entry point: a method call of the channel "namewright", encoded with the
 * standard method codec, in; the encoded reply out. A stable C ABI, so that the application can
 * load the plug-in with dlopen and call it in process. */
#ifndef NAMEWRIGHT_NAMEWRIGHT_H
#define NAMEWRIGHT_NAMEWRIGHT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives the reply's bytes, which stay valid only during the call; an empty reply (size 0)
 * means the method is not implemented. */
typedef void (*namewright_reply_fn)(void* context, const uint8_t* reply, size_t size);

#define NAMEWRIGHT_ENTRY_POINT "namewright_handle_method_call"

/* Handles one call and calls `reply` exactly once before it returns. Calls are run one at a
 * time, whatever thread they come from; bytes that do not decode as a method call get an
 * error reply with the code "bad_args". */
void namewright_handle_method_call(const uint8_t* call, size_t size, namewright_reply_fn reply,
                                   void* context);

#ifdef __cplusplus
}
#endif

#endif
