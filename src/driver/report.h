// Error reporting of the driver command library: each function formats one message into a
// 512-byte buffer (longer text is cut at 511 characters, silently) and writes it to the process's
// default system log; none writes to standard error or a file. The code argument is the caller's
// errno-style error; only errmsg_code returns it.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "maker/norb/norb.h"

// Size of the buffer each message is formatted into.
#define DRIVER_MSG_SIZE 512

// Logs the message; a null format logs nothing. Returns -1.
int errmsg_v(int code, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// As errmsg_v; no result.
void errmsg(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As errmsg_v; returns -1.
int errmsg_int(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As errmsg_v; returns code.
int errmsg_code(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As errmsg_v; returns null.
void* errmsg_null(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As errmsg_v; returns 0.
int errmsg_zero(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Logs the message at the default level whatever the level (format must not be null). The
// variadic overloads take the arguments directly.
void driver_log_message(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void driver_log_message(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// driver_log_message at level 7; the first argument is ignored.
void driver_log_debug(const void* ignored, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void driver_log_debug(const void* ignored, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Syntax-error reporter of a document, in the shape of a document error callback: logs through
// errmsg, with error as the code, either the JSON syntax error position (when b_parse_line is
// nonzero) or the member name ("json" without one), the type's name and the error's text. The
// document's b_private word is read as its name. Returns 0.
int json_errmsg(bson* doc, bson_off off, const char* name, int type, int error, const char* text);
