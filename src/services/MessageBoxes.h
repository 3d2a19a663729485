#pragma once

#include "UserInteraction.h"

#include <string>

class QWidget;

// The two message boxes of the graphical program. Both go through the handler
// of UserInteraction, so tests can see and answer them.

// The modal information box: the message, the title and one Ok button; a child
// of parent when one is given. Returns when the user has closed it. Texts are
// UTF-8. Errors are shown with the title "Error".
void showModalMessage(const std::string& message, QWidget* parent = nullptr, const std::string& title = "Error");

// The non-modal result box: information icon, the message, the title and an Ok
// button; it stays open while processing goes on and is deleted when closed.
// Returns at once after letting pending events run so that the box shows.
void showNonModalMessage(const std::string& message, QWidget* parent, const std::string& title);

// A modal question; see QuestionRequest.
QuestionAnswer askQuestion(const QuestionRequest& request);
