/* Engine entry points the string library needs beyond the public regexp interface. */
#ifndef SQSTD_REX_INTERNAL_H
#define SQSTD_REX_INTERNAL_H

#include <sqstdstring.h>

/* Whole-subject match over a counted range, so that subjects may hold NUL characters. */
extern "C" SQBool sqstd_rex_matchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end);
/* An independent copy, for cloned regexp instances. */
extern "C" SQRex* sqstd_rex_clone(const SQRex* exp);
/* Backtracking can take time exponential in the subject: a search asks `hook` every few thousand
 * steps, and stops, failing, when it says true; sqstd_rex_stopped then tells so. */
extern "C" void sqstd_rex_setstephook(SQRex* exp, SQBool (*hook)(void*), void* data);
extern "C" SQBool sqstd_rex_stopped(const SQRex* exp);

#endif
