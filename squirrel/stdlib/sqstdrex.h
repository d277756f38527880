/* Engine entry points the string library needs beyond the public regexp interface. */
#ifndef SQSTD_REX_INTERNAL_H
#define SQSTD_REX_INTERNAL_H

#include <sqstdstring.h>

/* Whole-subject match over a counted range, so that subjects may hold NUL characters. */
extern "C" SQBool sqstd_rex_matchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end);
/* An independent copy, for cloned regexp instances. */
extern "C" SQRex* sqstd_rex_clone(const SQRex* exp);

#endif
