#pragma once
// Sending one engine message to every active game object (the application pause, focus and quit messages, the
// level-loaded message). Main thread only.

struct MessageIdentifier;
struct MessageArgument;

// Sends the message to all components of every game object that is active when the call starts, in ascending
// instance-ID order. A game object destroyed or deactivated by an earlier receiver is skipped; one created or
// activated during the broadcast receives nothing.
void SendMessageToAllObjects(const MessageIdentifier& message, MessageArgument& argument);
