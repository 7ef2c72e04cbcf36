/*
 * Builds progress notifications that copy the subject but keep only a pointer to the operation
 * text, which must outlive them.
 */
#include "PELMWebProgressNotification.h"

KOR_IMPLEMENT_CLASS(PELMWebProgressNotification, KORTypeOfClassImplementation, KORNotification, "KORNull")

PELMWebProgressNotification::PELMWebProgressNotification(const char* operation, const std::string& subject)
    : _operation(operation != nullptr ? operation : ""), _subject(subject) {}

// Protected in the class, so outside code cannot delete a notification directly.
PELMWebProgressNotification::~PELMWebProgressNotification() = default;
