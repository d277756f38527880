/* Regular expression engine behind the regexp class.
 *
 * Patterns compile to a small program run by a backtracking matcher with an explicit stack, so that
 * neither long subjects nor long loops can exhaust the C stack. Alternatives are tried in order. A loop
 * followed by more of its sequence stops as soon as the rest can match (`a.*b` finds "a1b" in "a1b2b");
 * a loop that ends its sequence takes all it can. */
#include "sqstdrex.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace
{

/* Nesting of groups and quantifiers is bounded so that the recursive parser and code generator stay
 * far away from the C stack limit on hostile patterns. */
const int MAX_NESTING = 400;
/* Counts in {n,m} are limited to keep the register arithmetic obviously safe. */
const int MAX_REPEAT = 65535;
/* The failure memo covers at most this many (instruction, position) pairs; states beyond it are simply
 * explored again. */
const size_t MAX_MEMO_STATES = size_t(1) << 26;

using CharSet = std::bitset<256>;

// Syntax tree built by Parser and read by CodeGenerator; it lives only while sqstd_rex_compile
// runs. Each node owns its children. Group and Repeat have exactly one child, and an Alternation
// has at least two.
struct Node
{
    enum Kind
    {
        Char,
        Any,
        Class,
        Bol,
        Eol,
        WordBoundary,
        NotWordBoundary,
        Group,
        Concat,
        Alternation,
        Repeat
    } kind;
    int value = 0; /* character, class index or capture index (-1: no capture) */
    int min = 0;
    int max = 0;       /* -1: unbounded */
    bool lazy = false; /* Repeat: fewest iterations first */
    std::vector<std::unique_ptr<Node>> children;

    explicit Node(Kind k, int v = 0) : kind(k), value(v) {}
    // Kinds that consume exactly one character. A loop over one of them becomes a single Span
    // instruction instead of a loop in the program.
    bool matchesOneChar() const { return kind == Char || kind == Any || kind == Class; }

    // Tells emitRepeat whether a loop body might succeed without moving forward. It errs on no
    // side for sequences: `a*b*` can be empty because all its parts can, `a*b` cannot.
    bool canMatchEmpty() const
    {
        switch (kind)
        {
        case Char:
        case Any:
        case Class:
            return false;
        case Bol:
        case Eol:
        case WordBoundary:
        case NotWordBoundary:
            return true;
        case Group:
            return children[0]->canMatchEmpty();
        case Concat:
            // An empty sequence, such as the right side of `a|`, has no children and falls through
            // to true.
            for (const auto& child : children)
                if (!child->canMatchEmpty())
                    return false;
            return true;
        case Alternation:
            for (const auto& child : children)
                if (child->canMatchEmpty())
                    return true;
            return false;
        case Repeat:
            return min == 0 || children[0]->canMatchEmpty();
        }
        return true;
    }
};

// Instruction set of the matcher in SQRex::run. Jump targets are indexes into the program. Span
// instructions carry another Op as a number in their operand a, so that one instruction describes
// both the loop and its body.
enum class Op : unsigned char
{
    Char,
    Any,
    Class,
    Bol,
    Eol,
    WordBoundary,
    NotWordBoundary,
    Save,           /* a: capture slot */
    Split,          /* try a first, b on failure */
    Jump,           /* a: target */
    RepeatInit,     /* a: counter register */
    RepeatLoop,     /* a: counter, b: min, c: max, d: exit */
    RepeatLoopLazy, /* the same, leaving before another iteration */
    RepeatMark,     /* a: position register */
    RepeatNext,     /* a: counter, b: position register, c: min, d: loop start */
    Span,           /* single-character loop: a: Char/Any/Class op, b: its operand, c: min, d: max */
    SpanLazy,       /* the same, taking one more character only when the rest failed */
    Match
};

struct Inst
{
    Op op;
    int a = 0;
    int b = 0;
    int c = 0;
    int d = 0;
};

// Thrown from any depth of the parser and caught in sqstd_rex_compile. The message is handed to
// the caller as a bare pointer, so it must be a string literal or otherwise outlive the exception.
struct CompileError
{
    const SQChar* message;
};

int isWordChar(int ch)
{
    return std::isalnum(ch) || ch == '_';
}

/* The predefined classes \a \w \s ...; an upper case letter names the complement, except \u. */
const struct
{
    SQChar letter;
    int (*test)(int);
    bool complement;
} predefinedClasses[] = {
    {'a', isalpha, false},  {'A', isalpha, true},  {'w', isWordChar, false}, {'W', isWordChar, true},
    {'s', isspace, false},  {'S', isspace, true},  {'d', isdigit, false},    {'D', isdigit, true},
    {'x', isxdigit, false}, {'X', isxdigit, true}, {'c', iscntrl, false},    {'C', iscntrl, true},
    {'p', ispunct, false},  {'P', ispunct, true},  {'l', islower, false},    {'u', isupper, false}};

// Merges the class into the set and leaves existing members alone. An unknown letter returns false
// with the set untouched, so the caller can treat it as an escaped character.
bool addPredefinedClass(CharSet& set, SQChar letter)
{
    for (const auto& cls : predefinedClasses)
    {
        if (cls.letter != letter)
            continue;
        for (int ch = 0; ch < 256; ++ch)
        {
            // For 'D' and the character '5', the test is true and so is complement, so '5' stays
            // out; for 'x' they differ and it goes in. The answers are fixed when the pattern is
            // compiled.
            if ((cls.test(ch) != 0) != cls.complement)
                set.set(static_cast<size_t>(ch));
        }
        return true;
    }
    return false;
}

// A letter without a special meaning stands for itself, so `\.` is a literal dot. The unsigned
// cast keeps bytes from 0x80 up positive, as the matcher's comparison and the class index need.
int escapedChar(SQChar letter)
{
    switch (letter)
    {
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 'f':
        return '\f';
    default:
        return static_cast<unsigned char>(letter);
    }
}

} // namespace

/* How many steps of a search pass between two questions to its step hook, and what a yes throws. */
const unsigned STEPS_PER_CHECK = 4096;
struct Stopped
{
};

// A compiled expression together with the result of its last search. Searching changes captures,
// steps and stopped, so one object should not serve two searches at the same time.
struct SQRex
{
    std::vector<Inst> program;
    // Class nodes and instructions refer to these sets by index.
    std::vector<CharSet> classes;
    int captureCount = 1; /* the whole match is capture 0 */
    int registerCount = 0;
    // The pointers lead into the subject text of the caller, which therefore has to stay alive for
    // as long as the captures are read.
    std::vector<const SQChar*> captures; /* begin/end pairs of the last successful match */
    /* Asked every STEPS_PER_CHECK steps of a search; true stops it (see sqstd_rex_setstephook). */
    SQBool (*stepHook)(void*) = nullptr;
    void* stepData = nullptr;
    // Not reset between searches, so many short searches together also reach the hook. It is
    // mutable because run is const.
    mutable unsigned steps = 0;
    bool stopped = false;

    bool run(const SQChar* bol, const SQChar* eol, const SQChar* start, bool whole,
             std::vector<const SQChar*>& caps, std::vector<bool>* visited) const;
    bool search(const SQChar* begin, const SQChar* end, bool whole);
};

namespace
{

// Recursive descent parser over a zero-terminated pattern: alternation, sequence, quantified atom,
// atom. It writes capture numbers and character sets straight into the SQRex, while the structure
// itself is returned as a tree.
class Parser
{
public:
    Parser(const SQChar* pattern, SQRex& rex) : p_(pattern), rex_(rex) {}

    std::unique_ptr<Node> parsePattern()
    {
        auto node = parseAlternation(0);
        // The sequence parser stops at ')' without consuming it. Inside a group parseAtom takes
        // it; one still standing here has no opening partner.
        if (*p_ == ')')
            throw CompileError{"unexpected ')'"};
        return node;
    }

private:
    const SQChar* p_;
    SQRex& rex_;

    std::unique_ptr<Node> parseAlternation(int depth)
    {
        // Whole pattern is depth 0 and each group adds one, so 400 nested groups are accepted and
        // the 401st is refused.
        if (depth > MAX_NESTING)
            throw CompileError{"expression nested too deeply"};
        auto first = parseConcatenation(depth);
        if (*p_ != '|')
            return first;
        auto alt = std::make_unique<Node>(Node::Alternation);
        alt->children.push_back(std::move(first));
        while (*p_ == '|')
        {
            ++p_;
            alt->children.push_back(parseConcatenation(depth));
        }
        return alt;
    }

    std::unique_ptr<Node> parseConcatenation(int depth)
    {
        auto seq = std::make_unique<Node>(Node::Concat);
        while (*p_ != '\0' && *p_ != '|' && *p_ != ')')
            seq->children.push_back(parseQuantified(depth));
        // Every loop that is followed by something in the same sequence is made lazy; the last one
        // stays greedy. Only direct children count: in `(a*)b` the loop ends its own sequence
        // inside the group and remains greedy.
        for (size_t i = 0; i + 1 < seq->children.size(); ++i)
            if (seq->children[i]->kind == Node::Repeat)
                seq->children[i]->lazy = true;
        return seq;
    }

    std::unique_ptr<Node> parseQuantified(int depth)
    {
        auto node = parseAtom(depth);
        for (bool quantified = false;; quantified = true)
        {
            int min = 0;
            // The defaults describe `*`. The other cases change only the bound in which they
            // differ.
            int max = -1;
            switch (*p_)
            {
            case '*':
                ++p_;
                break;
            case '+':
                ++p_;
                min = 1;
                break;
            case '?':
                ++p_;
                max = 1;
                break;
            case '{':
                parseCount(min, max);
                break;
            default:
                return node;
            }
            /* A quantifier applies to an atom only: `a**` and `a*?` are mistakes. */
            if (quantified)
                throw CompileError{"nothing to repeat"};
            // Raises only the local copy, after the atom was parsed, so a quantifier does not
            // count towards the depth of the group it repeats.
            if (++depth > MAX_NESTING)
                throw CompileError{"expression nested too deeply"};
            auto repeat = std::make_unique<Node>(Node::Repeat);
            repeat->min = min;
            repeat->max = max;
            repeat->children.push_back(std::move(node));
            node = std::move(repeat);
        }
    }

    int parseNumber()
    {
        if (!std::isdigit(static_cast<unsigned char>(*p_)))
            throw CompileError{"number expected"};
        int n = 0;
        while (std::isdigit(static_cast<unsigned char>(*p_)))
        {
            n = n * 10 + (*p_++ - '0');
            // Checked after every digit, so n is at most 65535 before the next multiplication and
            // the int cannot overflow, however long the number is.
            if (n > MAX_REPEAT)
                throw CompileError{"repetition count too large"};
        }
        return n;
    }

    // `{3}` gives 3 and 3, `{2,}` gives 2 and -1, `{2,5}` gives 2 and 5. The lower bound is
    // required, so `{,5}` fails in parseNumber.
    void parseCount(int& min, int& max)
    {
        ++p_;
        min = parseNumber();
        max = min;
        if (*p_ == ',')
        {
            ++p_;
            max = *p_ == '}' ? -1 : parseNumber();
        }
        if (*p_ != '}')
            throw CompileError{"expected '}'"};
        ++p_;
        if (max != -1 && max < min)
            throw CompileError{"invalid repetition count"};
    }

    std::unique_ptr<Node> parseAtom(int depth)
    {
        // Advancing without a check for the end is possible because parseConcatenation calls down
        // only when a character other than '|' and ')' is waiting.
        SQChar ch = *p_++;
        switch (ch)
        {
        case '(':
        {
            int capture = -1;
            if (p_[0] == '?' && p_[1] == ':')
                p_ += 2;
            else
                capture = rex_.captureCount++;
            auto group = std::make_unique<Node>(Node::Group, capture);
            group->children.push_back(parseAlternation(depth + 1));
            if (*p_ != ')')
                throw CompileError{"expected paren"};
            ++p_;
            return group;
        }
        case '[':
            return parseClass();
        case '.':
            return std::make_unique<Node>(Node::Any);
        case '^':
            return std::make_unique<Node>(Node::Bol);
        case '$':
            return std::make_unique<Node>(Node::Eol);
        case '\\':
        {
            SQChar letter = *p_;
            if (letter == '\0')
                throw CompileError{"letter expected after '\\'"};
            ++p_;
            // Boundaries are tested before the classes and plain escapes. Inside brackets this
            // step does not exist, so `[\b]` contains the letter b.
            if (letter == 'b')
                return std::make_unique<Node>(Node::WordBoundary);
            if (letter == 'B')
                return std::make_unique<Node>(Node::NotWordBoundary);
            CharSet set;
            if (addPredefinedClass(set, letter))
                return makeClass(set);
            return std::make_unique<Node>(Node::Char, escapedChar(letter));
        }
        default:
            return std::make_unique<Node>(Node::Char, static_cast<unsigned char>(ch));
        }
    }

    std::unique_ptr<Node> makeClass(const CharSet& set)
    {
        rex_.classes.push_back(set);
        return std::make_unique<Node>(Node::Class, static_cast<int>(rex_.classes.size() - 1));
    }

    /* One class member: a character (returned) or a predefined class merged into the set (-1). */
    int parseClassMember(CharSet& set)
    {
        // The end of the pattern is an error here, which is also what ends the loop in parseClass
        // when the closing bracket is missing.
        SQChar ch = *p_;
        if (ch == '\0')
            throw CompileError{"expected ']'"};
        ++p_;
        if (ch != '\\')
            return static_cast<unsigned char>(ch);
        SQChar letter = *p_;
        if (letter == '\0')
            throw CompileError{"expected ']'"};
        ++p_;
        if (addPredefinedClass(set, letter))
            return -1;
        return escapedChar(letter);
    }

    std::unique_ptr<Node> parseClass()
    {
        CharSet set;
        bool negated = false;
        if (*p_ == '^')
        {
            negated = true;
            ++p_;
        }
        if (*p_ == ']')
            throw CompileError{"empty class"};
        while (*p_ != ']')
        {
            int first = parseClassMember(set);
            // A predefined class cannot start a range. In `[\w-]` the hyphen is therefore read as
            // an ordinary member on the next round, whereas `[a-]` is refused below.
            if (first < 0)
                continue;
            if (p_[0] == '-' && p_[1] == ']')
                throw CompileError{"invalid range"};
            if (p_[0] == '-' && p_[1] != '\0')
            {
                ++p_;
                CharSet ignored;
                // The upper end is parsed into a scratch set, so a predefined class in that place,
                // as in `[a-\d]`, is rejected by its -1 without anything reaching the real set.
                int last = parseClassMember(ignored);
                if (last < 0 || last < first)
                    throw CompileError{"invalid range"};
                for (int c = first; c <= last; ++c)
                    set.set(c);
            }
            else
            {
                set.set(first);
            }
        }
        ++p_;
        if (negated)
            set.flip();
        return makeClass(set);
    }
};

// Turns the tree into a linear program by walking it in order. Forward targets are unknown when a
// jump is written, so it is added first and patched once the code behind it exists.
class CodeGenerator
{
public:
    explicit CodeGenerator(SQRex& rex) : rex_(rex) {}

    void emitPattern(const Node& root)
    {
        emit(root);
        add(Op::Match);
    }

private:
    SQRex& rex_;

    // Returns an index and not a reference, because later additions may move the vector's storage.
    int add(Op op, int a = 0, int b = 0, int c = 0, int d = 0)
    {
        rex_.program.push_back(Inst{op, a, b, c, d});
        return static_cast<int>(rex_.program.size() - 1);
    }
    int here() const { return static_cast<int>(rex_.program.size()); }

    static Op singleCharOp(const Node& node)
    {
        return node.kind == Node::Char ? Op::Char : node.kind == Node::Any ? Op::Any : Op::Class;
    }

    void emit(const Node& node)
    {
        switch (node.kind)
        {
        case Node::Char:
        case Node::Any:
        case Node::Class:
            add(singleCharOp(node), node.value);
            break;
        case Node::Bol:
            add(Op::Bol);
            break;
        case Node::Eol:
            add(Op::Eol);
            break;
        case Node::WordBoundary:
            add(Op::WordBoundary);
            break;
        case Node::NotWordBoundary:
            add(Op::NotWordBoundary);
            break;
        case Node::Group:
            // Capture n uses slot 2n for its start and 2n + 1 for its end. Groups start at 1;
            // slots 0 and 1 are filled by Op::Match.
            if (node.value >= 0)
                add(Op::Save, node.value * 2);
            emit(*node.children[0]);
            if (node.value >= 0)
                add(Op::Save, node.value * 2 + 1);
            break;
        case Node::Concat:
            for (const auto& child : node.children)
                emit(*child);
            break;
        case Node::Alternation:
            emitAlternation(node);
            break;
        case Node::Repeat:
            emitRepeat(node);
            break;
        }
    }

    // Chains the alternatives with one Split before each except the last. `ab|c` becomes 0 Split 1
    // or 4, 1 Char a, 2 Char b, 3 Jump 5, 4 Char c, 5 Match.
    void emitAlternation(const Node& node)
    {
        std::vector<int> exits;
        for (size_t i = 0; i < node.children.size(); ++i)
        {
            const bool last = i + 1 == node.children.size();
            int split = last ? -1 : add(Op::Split);
            if (!last)
                rex_.program[split].a = here();
            emit(*node.children[i]);
            if (!last)
            {
                exits.push_back(add(Op::Jump));
                rex_.program[split].b = here();
            }
        }
        for (int jump : exits)
            rex_.program[jump].a = here();
    }

    // Chooses the cheapest form that is correct for the loop: a Span for one character, a Split
    // for an optional body, Split loops for plain `*` and `+`, and counter registers for the rest.
    void emitRepeat(const Node& node)
    {
        const Node& body = *node.children[0];
        if (body.matchesOneChar())
        {
            add(node.lazy ? Op::SpanLazy : Op::Span, static_cast<int>(singleCharOp(body)), body.value,
                node.min, node.max);
            return;
        }
        if (node.min == 0 && node.max == 1)
        {
            int split = add(Op::Split);
            emit(body);
            // The matcher tries target a first, so swapping the two targets is all that separates
            // a lazy option from a greedy one.
            rex_.program[split].a = node.lazy ? here() : split + 1;
            rex_.program[split].b = node.lazy ? split + 1 : here();
            return;
        }
        /* Unbounded loops over a body that always consumes input need no registers, which keeps the
         * program eligible for the failure memo. */
        if (node.max < 0 && node.min <= 1 && !body.canMatchEmpty())
        {
            const int loop = here();
            if (node.min == 0)
            {
                // For a greedy `(?:ab)*` at the start this gives 0 Split 1 or 4, 1 Char a, 2 Char
                // b, 3 Jump 0, with the rest of the pattern at 4.
                int split = add(Op::Split);
                emit(body);
                add(Op::Jump, loop);
                rex_.program[split].a = node.lazy ? here() : split + 1;
                rex_.program[split].b = node.lazy ? split + 1 : here();
            }
            else
            {
                // With a minimum of one the body comes first and the Split after it decides on
                // another round. here() is read before the Split is added, so here() + 1 is the
                // instruction following it.
                emit(body);
                if (node.lazy)
                    add(Op::Split, here() + 1, loop);
                else
                    add(Op::Split, loop, here() + 1);
            }
            return;
        }
        // The counter holds finished passes and the mark holds where the current pass began. Any
        // register switches off the memo in SQRex::search, since an outcome then depends on more
        // than instruction and position.
        const int counter = rex_.registerCount++;
        const int mark = rex_.registerCount++;
        add(Op::RepeatInit, counter);
        const int loop = add(node.lazy ? Op::RepeatLoopLazy : Op::RepeatLoop, counter, node.min, node.max);
        add(Op::RepeatMark, mark);
        emit(body);
        // `(?:ab){2,3}` becomes 0 RepeatInit, 1 RepeatLoop with exit 6, 2 RepeatMark, 3 Char a, 4
        // Char b, 5 RepeatNext back to 1.
        add(Op::RepeatNext, counter, mark, node.min, loop);
        rex_.program[loop].d = here();
    }
};

// Entry of the matcher's stack. Branch, GiveBack and TakeMore are places to resume; the two
// Restore kinds only undo a change made since the choice point beneath them.
struct Backtrack
{
    enum Kind : unsigned char
    {
        Branch,
        RestoreCapture,
        RestoreRegister,
        GiveBack,
        TakeMore
    } kind;
    // For TakeMore this is the index of the SpanLazy instruction itself, and matching resumes one
    // past it. Branch and GiveBack store the resume point directly.
    int index;           /* program counter, capture slot or register */
    const SQChar* pos;   /* resume position, or the saved capture */
    const SQChar* floor; /* GiveBack: the shortest span still allowed; TakeMore: the Span instruction */
    // The old content for RestoreRegister, the number of characters taken so far for TakeMore, and
    // 0 for the others.
    std::ptrdiff_t value;
};

} // namespace

/* `visited` (may be null) remembers each (instruction, position) already explored. Without registers the
 * outcome from such a state never changes, so a second visit can fail at once; this bounds the work by
 * program size times subject length instead of letting nested alternatives backtrack exponentially. */
bool SQRex::run(const SQChar* bol, const SQChar* eol, const SQChar* start, bool whole,
                std::vector<const SQChar*>& caps, std::vector<bool>* visited) const
{
    const size_t programSize = program.size();
    // Every attempt starts with all captures unset, which Op::Save relies on to recognise the
    // first pass of a group.
    caps.assign(static_cast<size_t>(captureCount) * 2, nullptr);
    std::vector<std::ptrdiff_t> regs(static_cast<size_t>(registerCount), 0);
    std::vector<Backtrack> stack;
    auto charMatches = [this](Op op, int operand, unsigned char ch)
    {
        switch (op)
        {
        case Op::Char:
            return ch == operand;
        case Op::Any:
            return true;
        default:
            return classes[static_cast<size_t>(operand)].test(ch);
        }
    };
    /* Where the run of characters a Span instruction takes from `from` ends, taking at most `limit`
     * of them (-1: any number). */
    auto spanEnd = [&](const Inst& span, const SQChar* from, std::ptrdiff_t limit)
    {
        const Op op = static_cast<Op>(span.a);
        const SQChar* p = from;
        // A limit of 0 takes nothing, which is how a lazy span with minimum 0 starts out.
        while (p < eol && (limit < 0 || p - from < limit) &&
               charMatches(op, span.b, static_cast<unsigned char>(*p)))
            ++p;
        return p;
    };
    // Logs the old value before writing, so that backtracking past this point brings back the
    // counters of the abandoned path.
    auto setRegister = [&](int r, std::ptrdiff_t value)
    {
        stack.push_back(Backtrack{Backtrack::RestoreRegister, r, nullptr, nullptr, regs[r]});
        regs[r] = value;
    };
    // Both ends of the range count as non-word characters. In "a b" there is a boundary at offset
    // 1, between `a` and the space; an empty subject has none.
    auto atWordBoundary = [&](const SQChar* p)
    {
        bool before = p > bol && isWordChar(static_cast<unsigned char>(p[-1]));
        bool after = p < eol && isWordChar(static_cast<unsigned char>(p[0]));
        return before != after;
    };

    int pc = 0;
    const SQChar* pos = start;
    for (;;)
    {
        // Counts instructions executed, and only while a hook is set. The exception unwinds to
        // search, which records the stop.
        if (stepHook != nullptr && ++steps >= STEPS_PER_CHECK)
        {
            steps = 0;
            if (stepHook(stepData))
                throw Stopped{};
        }
        const Inst& in = program[static_cast<size_t>(pc)];
        bool ok = true;
        if (visited != nullptr)
        {
            /* Position-major, grown on demand: a search pays only for the stretch of subject it explores. */
            const size_t state = static_cast<size_t>(pos - bol) * programSize + static_cast<size_t>(pc);
            if (state < MAX_MEMO_STATES)
            {
                // Growing at least to double the size keeps repeated resizing cheap. With 6
                // instructions, offset 3 and pc 2 use bit 20.
                if (state >= visited->size())
                    visited->resize(std::min(MAX_MEMO_STATES, std::max(state + 1, visited->size() * 2)));
                if ((*visited)[state])
                    ok = false;
                else
                    (*visited)[state] = true;
            }
        }
        if (ok)
            switch (in.op)
            {
            case Op::Char:
            case Op::Any:
            case Op::Class:
                ok = pos < eol && charMatches(in.op, in.a, static_cast<unsigned char>(*pos));
                if (ok)
                    ++pos;
                // Advancing after a failure does no harm: the backtracking loop replaces both pc
                // and pos before the next instruction.
                ++pc;
                break;
            case Op::Bol:
                ok = pos == bol;
                ++pc;
                break;
            case Op::Eol:
                ok = pos == eol;
                ++pc;
                break;
            case Op::WordBoundary:
                ok = atWordBoundary(pos);
                ++pc;
                break;
            case Op::NotWordBoundary:
                ok = !atWordBoundary(pos);
                ++pc;
                break;
            case Op::Save:
                /* A group inside a repetition keeps what its first pass captured. */
                if (caps[static_cast<size_t>(in.a)] != nullptr)
                {
                    ++pc;
                    break;
                }
                stack.push_back(
                    Backtrack{Backtrack::RestoreCapture, in.a, caps[static_cast<size_t>(in.a)], nullptr, 0});
                caps[static_cast<size_t>(in.a)] = pos;
                ++pc;
                break;
            case Op::Split:
                // Saves the second choice with the current position; it is used only if everything
                // after the first choice fails.
                stack.push_back(Backtrack{Backtrack::Branch, in.b, pos, nullptr, 0});
                pc = in.a;
                break;
            case Op::Jump:
                pc = in.a;
                break;
            case Op::RepeatInit:
                // Reset on every entry, so a loop nested in another starts counting from zero in
                // each outer pass.
                setRegister(in.a, 0);
                ++pc;
                break;
            case Op::RepeatLoop:
            case Op::RepeatLoopLazy:
            {
                std::ptrdiff_t count = regs[static_cast<size_t>(in.a)];
                // Below the minimum another pass is mandatory and no choice is saved; at the
                // maximum the loop can only be left. For {0} the body is never entered.
                if (count < in.b)
                    ++pc;
                else if (in.c >= 0 && count >= in.c)
                    pc = in.d;
                else
                {
                    /* Between the bounds: a greedy loop tries one more pass first, a lazy one leaving. */
                    const bool lazy = in.op == Op::RepeatLoopLazy;
                    stack.push_back(Backtrack{Backtrack::Branch, lazy ? pc + 1 : in.d, pos, nullptr, 0});
                    pc = lazy ? in.d : pc + 1;
                }
                break;
            }
            case Op::SpanLazy:
            {
                // Takes just the minimum and goes on with the rest. For `a.*b` on "a1b2b" the dot
                // first takes nothing, `b` fails on "1", TakeMore adds that character, and `b`
                // then matches at offset 2.
                const SQChar* p = spanEnd(in, pos, in.c);
                const std::ptrdiff_t count = p - pos;
                if (count < in.c)
                {
                    ok = false;
                    break;
                }
                if (in.d < 0 || count < in.d)
                    stack.push_back(Backtrack{Backtrack::TakeMore, pc, p, nullptr, count});
                pos = p;
                ++pc;
                break;
            }
            case Op::RepeatMark:
                setRegister(in.a, pos - bol);
                ++pc;
                break;
            case Op::RepeatNext:
            {
                std::ptrdiff_t count = regs[static_cast<size_t>(in.a)];
                /* An iteration past the minimum that consumed nothing would loop forever. */
                if (count >= in.c && pos - bol == regs[static_cast<size_t>(in.b)])
                    ok = false;
                else
                {
                    setRegister(in.a, count + 1);
                    pc = in.d;
                }
                break;
            }
            case Op::Span:
            {
                // Takes as many characters as allowed and leaves one GiveBack entry for all the
                // shorter lengths, instead of one entry per character.
                const SQChar* p = spanEnd(in, pos, in.d);
                const std::ptrdiff_t count = p - pos;
                if (count < in.c)
                {
                    ok = false;
                    break;
                }
                if (count > in.c)
                    stack.push_back(Backtrack{Backtrack::GiveBack, pc + 1, p, pos + in.c, 0});
                pos = p;
                ++pc;
                break;
            }
            case Op::Match:
                // A match that ends too early counts as a failure, which sends the matcher back
                // for other choices: `a|ab` against the whole of "ab" fails at first with `a` and
                // succeeds with `ab`.
                if (whole && pos != eol)
                {
                    ok = false;
                    break;
                }
                caps[0] = start;
                caps[1] = pos;
                return true;
            }
        // Unwinds until an entry offers a place to go on. Restore entries leave ok false, so all
        // changes made after that choice are undone first. An empty stack means no match from this
        // start.
        while (!ok)
        {
            if (stack.empty())
                return false;
            Backtrack top = stack.back();
            stack.pop_back();
            switch (top.kind)
            {
            case Backtrack::RestoreCapture:
                caps[static_cast<size_t>(top.index)] = top.pos;
                break;
            case Backtrack::RestoreRegister:
                regs[static_cast<size_t>(top.index)] = top.value;
                break;
            case Backtrack::Branch:
                pc = top.index;
                pos = top.pos;
                ok = true;
                break;
            case Backtrack::GiveBack:
                // Shortens the span by one and queues itself again while it is above the minimum.
                // For `(\d+)5` on "1255" the digits first take all four characters, then give one
                // back, and the group captures "125".
                pos = top.pos - 1;
                if (pos > top.floor)
                    stack.push_back(Backtrack{Backtrack::GiveBack, top.index, pos, top.floor, 0});
                pc = top.index;
                ok = true;
                break;
            case Backtrack::TakeMore:
            {
                const Inst& span = program[static_cast<size_t>(top.index)];
                // The next character is tested only now, when the rest has failed without it. If
                // it does not fit, the entry is dropped and unwinding continues.
                if (top.pos < eol &&
                    charMatches(static_cast<Op>(span.a), span.b, static_cast<unsigned char>(*top.pos)))
                {
                    pos = top.pos + 1;
                    if (span.d < 0 || top.value + 1 < span.d)
                        stack.push_back(
                            Backtrack{Backtrack::TakeMore, top.index, pos, nullptr, top.value + 1});
                    pc = top.index + 1;
                    ok = true;
                }
                break;
            }
            }
        }
    }
}

// Tries each start from left to right and keeps the first that matches. With whole set, only the
// beginning is tried and the match has to reach the end.
bool SQRex::search(const SQChar* begin, const SQChar* end, bool whole)
{
    std::vector<const SQChar*> caps;
    // Present even for an empty pattern, because emitPattern always ends the program with Match.
    const Inst& first = program[0];
    stopped = false;
    try
    {
        /* Failures found from one start stay failures from the next, so the memo spans the whole search. */
        const bool useMemo = registerCount == 0;
        std::vector<bool> visited;
        // The end itself is a valid start, so an empty pattern or `$` can match there, also in an
        // empty subject.
        for (const SQChar* start = begin; start <= end; ++start)
        {
            // If the program starts with a literal, no match can begin anywhere else, so memchr
            // jumps to the next occurrence. A capturing group starts with Save and a choice with
            // Split, so those do not qualify.
            if (first.op == Op::Char && !whole)
            {
                const void* hit = std::memchr(start, first.a, static_cast<size_t>(end - start));
                if (hit == nullptr)
                    break;
                start = static_cast<const SQChar*>(hit);
            }
            if (run(begin, end, start, whole, caps, useMemo ? &visited : nullptr))
            {
                // Captures are replaced only on success; every other way out ends in the fill
                // below, so results of an earlier search never survive a failed one.
                captures.swap(caps);
                return true;
            }
            // A leading Bol holds only at the beginning, so later starts are pointless. `^a|b`
            // starts with a Split and is still tried everywhere.
            if (whole || first.op == Op::Bol)
                break;
        }
    }
    catch (const std::bad_alloc&)
    {
        /* A subject too large for the backtracking stack is reported as no match. */
    }
    catch (const Stopped&)
    {
        stopped = true;
    }
    std::fill(captures.begin(), captures.end(), nullptr);
    return false;
}

// Returns an object that the caller releases with sqstd_rex_free, or null with the reason in
// *error if error is not null. The messages are string literals and must not be freed. On success
// *error is left alone.
SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error)
{
    std::unique_ptr<SQRex> rex(new (std::nothrow) SQRex);
    if (!rex)
    {
        if (error)
            *error = "out of memory";
        return nullptr;
    }
    try
    {
        std::unique_ptr<Node> root = Parser(pattern, *rex).parsePattern();
        CodeGenerator(*rex).emitPattern(*root);
        // Sizes the captures up front, so asking for a subexpression before any search finds null
        // pointers instead of reading past the vector.
        rex->captures.assign(static_cast<size_t>(rex->captureCount) * 2, nullptr);
    }
    catch (const CompileError& e)
    {
        if (error)
            *error = e.message;
        return nullptr;
    }
    catch (const std::bad_alloc&)
    {
        if (error)
            *error = "out of memory";
        return nullptr;
    }
    return rex.release();
}

// The hook runs in the middle of a search, and data must stay valid as long as the hook is set. A
// null hook turns off the counting as well.
void sqstd_rex_setstephook(SQRex* exp, SQBool (*hook)(void*), void* data)
{
    exp->stepHook = hook;
    exp->stepData = data;
}

// Separates a search given up on the hook's request from one that found nothing, since both return
// false. Each new search clears the flag.
SQBool sqstd_rex_stopped(const SQRex* exp)
{
    return exp->stopped ? SQTrue : SQFalse;
}

void sqstd_rex_free(SQRex* exp)
{
    delete exp;
}

SQRex* sqstd_rex_clone(const SQRex* exp)
{
    try
    {
        // The copy gets its own program and sets, but also the same hook, hook data and capture
        // pointers, which still lead into the text searched last.
        return new SQRex(*exp);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

SQBool sqstd_rex_matchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end)
{
    return exp->search(text_begin, text_end, true) ? SQTrue : SQFalse;
}

// The length comes from strlen, so a subject containing zero bytes has to go through the range
// version.
SQBool sqstd_rex_match(SQRex* exp, const SQChar* text)
{
    return sqstd_rex_matchrange(exp, text, text + std::strlen(text));
}

SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end,
                             const SQChar** out_begin, const SQChar** out_end)
{
    // The output pointers are written only when something was found; after a failure they keep
    // their old values.
    if (!exp->search(text_begin, text_end, false))
        return SQFalse;
    if (out_begin)
        *out_begin = exp->captures[0];
    if (out_end)
        *out_end = exp->captures[1];
    return SQTrue;
}

SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end)
{
    return sqstd_rex_searchrange(exp, text, text + std::strlen(text), out_begin, out_end);
}

// Includes the whole match, so `(a)(b)` gives 3. Groups written as (?:...) are not counted.
SQInteger sqstd_rex_getsubexpcount(SQRex* exp)
{
    return exp->captureCount;
}

SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp)
{
    if (n < 0 || n >= exp->captureCount)
        return SQFalse;
    const SQChar* begin = exp->captures[static_cast<size_t>(n) * 2];
    const SQChar* end = exp->captures[static_cast<size_t>(n) * 2 + 1];
    // A group that took no part in the match, like the second in `(a)|(b)` on "a", is still a
    // valid index: the call returns true with a null begin and length 0.
    if (begin == nullptr || end == nullptr)
    {
        subexp->begin = nullptr;
        subexp->len = 0;
    }
    else
    {
        subexp->begin = begin;
        subexp->len = static_cast<SQInteger>(end - begin);
    }
    return SQTrue;
}
