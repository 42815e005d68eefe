#pragma once
// The framework's record of what went on, for a user or a test to read: components loaded and unloaded,
// and what the framework's own components were sent. Bounded: the oldest lines go first.
#include <string>
#include <vector>

namespace tavrin {

void LogEvent(std::string line);
std::vector<std::string> LoggedEvents();
void ClearLog();

} // namespace tavrin
