// find over long strings whose every position almost matches: 2 MB of "a" against 1 MB of "a"
// and a "b". A search that compares again from each position makes 10^12 comparisons of it; the
// search must take time in proportion to the bytes.
local s = "a";
for (local i = 0; i < 21; i += 1)
    s = s + s;
local needle = s.slice(0, 1 << 20) + "b";
print((s.find(needle) == null) + " " + (s + "b").find(needle) + " " + (s + "b").find(needle, 7) + "\n");
// Borders of the needle that overlap the text: the search steps back only as far as they allow.
print("abaabaabab".find("abaabab") + " " + "aab".find("ab") + " " + "abab".find("ab", 1) + " " +
      ("abab".find("abc") == null) + "\n");
// Each string ends at its first zero byte, as the C library reads them.
print(("ab\0cd".find("cd") == null) + " " + "abcd".find("c\0x") + " " + "abcd".find("\0") + "\n");
