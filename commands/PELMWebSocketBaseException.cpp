/*
 * Builds the whole message once, in the constructor, so that copying the exception later only
 * shares a pointer.
 */
#include "PELMWebSocketBaseException.h"

namespace {
constexpr const char* kUnspecified = "Unspecified error";
}

PELMWebSocketBaseException::PELMWebSocketBaseException(const char* text)
    : _text(std::make_shared<const std::string>(text ? text : kUnspecified)) {}

// Wrapping an already wrapped error gives three lines, the outermost text first.
PELMWebSocketBaseException::PELMWebSocketBaseException(const char* outer, const PELMWebSocketBaseException& inner)
    : _text(std::make_shared<const std::string>(std::string(outer ? outer : kUnspecified) + "\r\n" +
                                                inner.GetMessage())) {}
