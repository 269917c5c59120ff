// Clip import ("Open AVI"): consecutive frames of a video clip into consecutive frames of the FrameStore,
// starting at FirstFrame, at most FrameCount frames and never beyond frame 255. Each decoded frame is stored like
// a still picture, straight from the decoder's memory (no file is written), sized as ImportScale says
// (image_import.h). The import reads the segment the clip settings of media_state.h name: from a clip frame or a
// time on (the decoder seeks to the key frame before it and decodes forward to the frame asked), at most
// ClipFrames frames; it keeps the clip's frame rate for "From clip" (c64/player_timing.h).
//
// Runs on the user-interface thread, which stores while a thread of the import's own decodes the next frames
// (at most three ahead); the FrameStore is written under StateLock one frame at a time, so a training run keeps
// going between frames. Status field 8 tells "Loading:", "Loaded:" with the number of frames
// stored, or "Could not load:" when not a single frame could be stored (the FrameStore is then unchanged).
#pragma once
#include <functional>
#include <string>
#include <utility>

// The requester's filter list.
extern const char* const ClipFilter;

// "Open AVI": asks for a clip, loads it, and sets SourceLoaded (also when the requester was cancelled). While
// FrameCount is at its start value the whole clip is loaded (up to frame 255) and FrameCount becomes the number of
// frames stored; a FrameCount set otherwise is the most that is loaded, as in LoadAviFile.
void OpenAvi();
// Loads the clip at `path`; returns the number of frames stored (0: the FrameStore is unchanged). `problem`
// (when given) receives what stopped the import beyond an undecodable clip: a file that is not a regular file,
// or a decoding thread that could not be started. `clipFrames` (when given) receives the clip's own frame
// count, which may be more than fit from the start frame on; `frameSize` (when given) the size of its frames as
// the clip states it.
int LoadAviFile(const std::string& path, std::string* problem = nullptr, int* clipFrames = nullptr,
                std::pair<int, int>* frameSize = nullptr);
// Called after every frame of a load, so the window can process its events during a long import (nullptr: none).
void SetImportEventPump(std::function<void()> pump);
