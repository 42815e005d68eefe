/*
 * Moves the given name into the base message and defines its virtual destructor.
 */
#include "outside/weft/message.h"

#include <utility>

namespace tavrin {

CMessage::CMessage(std::string name) : name_(std::move(name)) {}

CMessage::~CMessage() = default;

} // namespace tavrin
