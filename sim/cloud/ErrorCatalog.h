// The error names the service sends in "error_class", with the English text it puts into
// "error_description". The names are the ones the clients look up; the texts are the service's.
#pragma once

#include <string>

namespace sim::cloud {

// The description of an error name; a generic text for a name the catalogue lacks.
std::string errorDescription(const std::string& errorClass);
// The short "error" code that goes with an HTTP status ("invalid_request", "access_denied", ...).
std::string errorCode(int status);

}  // namespace sim::cloud
