#pragma once
// Registers the audio classes with the class registry, bases first.

void RegisterAudioClasses();
