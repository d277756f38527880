// suspend() in the main script suspends the host VM: the script stops quietly.
print("before\n");
suspend("value");
print("never\n");
