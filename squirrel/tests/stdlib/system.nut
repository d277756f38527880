// The system library: environment, commands, clocks, calendar dates and files by name.
// What the clock, the environment and commands give is the system's own: the script prints only what is
// the same on every system (a command that both sh and cmd run, types, ranges).

print("getenv missing: " + (getenv("SQSTD_SURELY_UNSET_VARIABLE") == null) + "\n");
print("getenv PATH: " + typeof getenv("PATH") + "\n");
print("system: " + system("exit 3") + " " + system("exit 0") + "\n");
print("clock: " + typeof clock() + " " + (clock() >= 0) + "\n");
local now = time();
print("time: " + typeof now + " " + (now > 1600000000) + "\n");

function showDate(d) {
    return format("%04d-%02d-%02d %02d:%02d:%02d wday %d yday %d", d.year, d.month + 1, d.day, d.hour, d.min, d.sec,
                  d.wday, d.yday);
}
print("epoch: " + showDate(date(0, 'u')) + "\n");
print("leap day: " + showDate(date(951782400, 'u')) + "\n");
print("end of 2030: " + showDate(date(1924991999, 'u')) + "\n");
print("before the epoch: " + showDate(date(-86400, 'u')) + "\n");
local early = date(-86400 * 365, 'l');
print("local before the epoch: " + (early.year == 1968 || early.year == 1969) + " " + (early.yday >= 0) + "\n");
local local_now = date();
local local_given = date(now, 'l');
print("any other zone letter is local time: " + (showDate(date(now, 'x')) == showDate(local_given)) + "\n");
print("local fields: " + (local_now.year >= 2020) + " " + (local_given.month >= 0 && local_given.month <= 11) + " " +
      (local_given.yday >= 0 && local_given.yday <= 365) + "\n");

srand(time());
local from = (getenv("TMPDIR") || "/tmp") + "/sqstd-system-" + time() + "-" + rand();
local to = from + ".renamed";
local f = file(from, "wb");
f.writen(1, 'b');
f = null;
rename(from, to);
print("renamed: " + file(to, "rb").len() + "\n");
remove(to);

local misuse = [
    function():(to) { return remove(to); },
    function():(from, to) { return rename(from, to); },
    function() { return date("0"); },
    function() { return getenv(1); },
    function() { return system(); },
];
foreach (fn in misuse) {
    try {
        fn();
        print("no error\n");
    } catch (e) {
        print(e + "\n");
    }
}
