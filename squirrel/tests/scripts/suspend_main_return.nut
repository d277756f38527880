// `return suspend(v)` in the main script suspends the host VM like a plain suspend() call.
print("before\n");
return suspend("value");
