// The instruction set of the register machine. R[x] is a register of the current frame
// (R[0] is `this`), K[x] a literal of the current function.
#ifndef SQOPCODES_H
#define SQOPCODES_H

enum SQOpcode
{
    OP_LOAD,         // R[A] = K[arg1]
    OP_LOADINT,      // R[A] = arg1
    OP_LOADFLOAT,    // R[A] = bits arg1
    OP_LOADNULLS,    // R[A .. A+arg1-1] = null
    OP_LOADBOOL,     // R[A] = arg1 != 0
    OP_LOADROOT,     // R[A] = root table
    OP_MOVE,         // R[A] = R[arg1]
    OP_GET,          // R[A] = R[arg1][R[arg2]]
    OP_GETK,         // R[A] = R[arg2][K[arg1]]
    OP_GETTHIS,      // R[A] = this[K[arg1]], falling back to the root table
    OP_SET,          // R[arg1][R[arg2]] = R[arg3]; R[A] = R[arg3] (A = arg3 when the result is unused)
    OP_SETK,         // R[arg2][K[arg1]] = R[arg3]; R[A] = R[arg3]
    OP_SETTHIS,      // this[K[arg1]] = R[arg2] (or the root's existing slot); R[A] = R[arg2]
    OP_NEWSLOT,      // R[arg1][R[arg2]] <- R[arg3]; R[A] = R[arg3]
    OP_NEWMEMBER,    // class R[arg1]: member R[arg2] = R[arg3] with attributes R[arg3+1]; A bit0 static, bit1
                     // attrs
    OP_DELETE,       // R[A] = delete R[arg1][R[arg2]]
    OP_PREPCALL,     // R[A] = R[arg2][R[arg1]]; R[A+1] = R[arg2] (or `this` if R[arg2] is a class)
    OP_PREPCALLK,    // R[A] = R[arg2][K[arg1]]; R[A+1] = R[arg2] (or `this` if R[arg2] is a class)
    OP_PREPCALLTHIS, // R[A] = this[K[arg1]] (root fallback); R[A+1] = this
    OP_CALL,         // R[A] = R[arg1](R[arg1+1] .. R[arg1+arg2])
    OP_TAILCALL,     // return R[arg1](...)
    OP_ADD,          // R[A] = R[arg1] + R[arg2]
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_ADDI, // R[A] = R[arg2] + (signed char)arg3, also on locals for += and ++; arg1 = 1: written
             // as R[arg2] - (-arg3), which is what non-numbers see
    OP_BITW, // R[A] = R[arg1] bitop(arg3) R[arg2]
    OP_EQ,   // R[A] = R[arg1] == R[arg2]
    OP_NE,
    OP_CMP,         // R[A] = R[arg1] cmpop(arg3) R[arg2] (K[arg2] with CMP_K)
    OP_JMP,         // ip += arg1
    OP_JZ,          // if !R[A] ip += arg1
    OP_JNZ,         // if R[A] ip += arg1
    OP_JCMP,        // if !(R[A] cmpop(arg3) R[arg2]) ip += arg1
    OP_NOT,         // R[A] = !R[arg1]
    OP_NEG,         // R[A] = -R[arg1]
    OP_BWNOT,       // R[A] = ~R[arg1]
    OP_NEWTABLE,    // R[A] = {} sized for arg1 slots
    OP_NEWARRAY,    // R[A] = [] with room for arg1 items
    OP_APPENDARRAY, // R[A].append(R[arg1]), or K[arg1] if arg3 != 0
    OP_CLOSURE,     // R[A] = closure of function arg1
    OP_YIELD,       // yield R[arg1] (arg1 < 0: null); R[A] = null when resumed
    OP_RESUME,      // R[A] = resume R[arg1]
    OP_RETURN,      // return R[arg1] (A = 255: null)
    OP_FOREACH,     // next of R[A] from iterator R[arg2] into R[arg2..arg2+2]; done: ip += arg1
    OP_POSTFOREACH, // generator R[A] died: ip += arg1
    OP_CLONE,       // R[A] = clone R[arg1]
    OP_TYPEOF,      // R[A] = typeof R[arg1]
    OP_INSTANCEOF,  // R[A] = R[arg1] instanceof R[arg2]
    OP_IN,          // R[A] = R[arg1] in R[arg2]
    OP_DELEGATE,    // R[A] = delegate R[arg2] : R[arg1]
    OP_GETPARENT,   // R[A] = R[arg1].parent
    OP_CLASS,       // R[A] = class extends R[arg1] (arg1 < 0: none) with attributes R[arg2] if arg3 != 0
    OP_THROW,       // throw R[A]
    OP_PUSHTRAP,    // catch at ip + arg1, error into R[A]
    OP_POPTRAP,     // drop arg1 traps
    OP_VARGC,       // R[A] = vargc
    OP_GETVARGV,    // R[A] = vargv[R[arg1]]
    OP_LOADFREEVAR, // R[A] = free variable arg1
    OP_SETFREEVAR,  // free variable arg1 = R[arg2] (++ and -- on it)
    OP_LINE,        // line arg1 starts: tells the debug hook (emitted only with debug info on)
    OP_SETC,        // OP_SET of a compound assignment (+=, ++): a member an instance cannot set is left as is
    OP_SETKC,       // OP_SETK, the same way
    OP_SETTHISC,    // OP_SETTHIS, the same way
    OP_ARITHK,      // R[A] = R[arg2] op(arg3: OP_ADD .. OP_MOD) K[arg1]
    OP_COUNT
};

enum BitwiseOp
{
    BW_AND,
    BW_OR,
    BW_XOR,
    BW_SHIFTL,
    BW_SHIFTR,
    BW_USHIFTR
};

enum CmpOp
{
    CMP_G,
    CMP_GE,
    CMP_L,
    CMP_LE,
    CMP_OPMASK = 3,
    CMP_K = 0x40, // the right operand is the literal arg2
    CMP_JUMPIFTRUE = 0x80
};

#endif
