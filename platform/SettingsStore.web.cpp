// The Linux store's format and rules; its text is kept in the page's local storage
// (SettingsText.web.cpp) rather than in the page's memory file system, which ends with the page.
#include "platform/SettingsStore.linux.cpp"
