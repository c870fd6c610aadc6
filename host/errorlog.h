// The kit's error log: one line per failure inside the kit and the file layer.
// Texts are Shift_JIS; when the log is on they go to standard error as UTF-8.
#pragma once

void SetErrorLogEnabled(bool enabled);  // off: nothing is written anywhere; on by default
bool IsErrorLogEnabled();
void WriteErrorLog(const char* text);  // a Shift_JIS line, usually ending in "\n"
