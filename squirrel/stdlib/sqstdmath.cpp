/* Math library. Results are computed in double precision and rounded once to the script's float. */
#include <sqstdmath.h>

#include "../src/sqcrt.h"
#include "sqstdutil.h"

#include <cmath>
#include <cstdlib>

namespace
{

// The type masks in mathFunctions let only numbers through, so the result of the fetch is not
// checked. The initial 0 keeps the value defined in any case.
SQFloat floatArg(HSQUIRRELVM v, SQInteger idx)
{
    SQFloat f = 0;
    sq_getfloat(v, idx, &f);
    return f;
}

// The C function is a template argument, so each instantiation is a separate native function with
// the signature the VM expects. Domain errors raise no script error: sqrt(-1) pushes NaN.
template <double (*F)(double)> SQInteger unaryFloat(HSQUIRRELVM v)
{
    sq_pushfloat(v, static_cast<SQFloat>(F(floatArg(v, 2))));
    return 1;
}

template <double (*F)(double, double)> SQInteger binaryFloat(HSQUIRRELVM v)
{
    sq_pushfloat(v, static_cast<SQFloat>(F(floatArg(v, 2), floatArg(v, 3))));
    return 1;
}

// These wrappers give every function one plain double signature. The std names are overloaded,
// while the templates above need the address of one exact type.
double fabsDouble(double x)
{
    return std::fabs(x);
}
double sqrtDouble(double x)
{
    return std::sqrt(x);
}
double sinDouble(double x)
{
    return std::sin(x);
}
double cosDouble(double x)
{
    return std::cos(x);
}
double tanDouble(double x)
{
    return std::tan(x);
}
double asinDouble(double x)
{
    return std::asin(x);
}
double acosDouble(double x)
{
    return std::acos(x);
}
double atanDouble(double x)
{
    return std::atan(x);
}
double expDouble(double x)
{
    return std::exp(x);
}
double logDouble(double x)
{
    return std::log(x);
}
double log10Double(double x)
{
    return std::log10(x);
}
double floorDouble(double x)
{
    return std::floor(x);
}
double ceilDouble(double x)
{
    return std::ceil(x);
}
// The order is y, then x, as in C: atan2(1, 0) is about 1.5708, while atan2(0, 1) is 0.
double atan2Double(double y, double x)
{
    return std::atan2(y, x);
}
double powDouble(double x, double y)
{
    return std::pow(x, y);
}

SQInteger mathAbs(HSQUIRRELVM v)
{
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    /* Unsigned negation keeps the most negative integer defined: it stays itself, as in C on two's
     * complement machines. */
    SQUnsignedInteger magnitude =
        n < 0 ? 0u - static_cast<SQUnsignedInteger>(n) : static_cast<SQUnsignedInteger>(n);
    // For -5 the subtraction from zero wraps around to 5. The result is an integer, unlike that of
    // fabs.
    sq_pushinteger(v, static_cast<SQInteger>(magnitude));
    return 1;
}

SQInteger mathRand(HSQUIRRELVM v)
{
    sq_pushinteger(v, static_cast<SQInteger>(sq_rand()));
    return 1;
}

SQInteger mathSrand(HSQUIRRELVM v)
{
    SQInteger seed = 0;
    sq_getinteger(v, 2, &seed);
    // The narrowing wraps modulo the range of unsigned, so a negative seed is valid and -1 becomes
    // the largest one.
    sq_srand(static_cast<unsigned>(seed));
    return 0;
}

// The counts include `this`, matched by the dot in each mask, so a function of one argument says
// 2. The null entry ends the list.
const SQRegFunction mathFunctions[] = {
    {"sqrt", unaryFloat<sqrtDouble>, 2, ".n"},
    {"sin", unaryFloat<sinDouble>, 2, ".n"},
    {"cos", unaryFloat<cosDouble>, 2, ".n"},
    {"asin", unaryFloat<asinDouble>, 2, ".n"},
    {"acos", unaryFloat<acosDouble>, 2, ".n"},
    {"log", unaryFloat<logDouble>, 2, ".n"},
    {"log10", unaryFloat<log10Double>, 2, ".n"},
    {"tan", unaryFloat<tanDouble>, 2, ".n"},
    {"atan", unaryFloat<atanDouble>, 2, ".n"},
    {"atan2", binaryFloat<atan2Double>, 3, ".nn"},
    {"pow", binaryFloat<powDouble>, 3, ".nn"},
    {"floor", unaryFloat<floorDouble>, 2, ".n"},
    {"ceil", unaryFloat<ceilDouble>, 2, ".n"},
    {"exp", unaryFloat<expDouble>, 2, ".n"},
    {"srand", mathSrand, 2, ".n"},
    {"rand", mathRand, 1, "."},
    {"fabs", unaryFloat<fabsDouble>, 2, ".n"},
    {"abs", mathAbs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v)
{
    sqstd_registerfunctions(v, mathFunctions);
    // Publishes the upper bound that belongs to sq_rand, which need not equal the RAND_MAX of the
    // C library. Each sq_newslot pops its key and value, leaving the target table on top.
    sq_pushstring(v, "RAND_MAX", -1);
    sq_pushinteger(v, SQ_RAND_MAX);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "PI", -1);
    sq_pushfloat(v, static_cast<SQFloat>(3.14159265358979323846));
    sq_newslot(v, -3, SQFalse);
    return SQ_OK;
}
