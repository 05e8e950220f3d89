#pragma once
// The player loop's screenshot step: once a frame, after the cameras rendered and before the device ends the frame,
// the pending request (ScreenshotRequest.h) is taken, the window's pixels are read into an image and the image goes
// to the screenshot writer thread, which stores it as an 8-bit RGB PNG file. A super size n of 2 or more renders the
// on-screen cameras n x n times with sub-pixel projection offsets and interleaves the tiles into one image n times
// as wide and as high. Main thread only, apart from the writer.

class Image;

// The per-frame step: nothing without a pending request; else captures and hands the image to the writer, or logs
// "Failed to capture screen shot". The request is consumed either way.
void CaptureScreenshot();

// The window's pixels as a new RGBA32 image (made with TAVIX_NEW under kMemNewDelete), rows bottom first; null
// when a read fails or the image cannot be had. A super-size capture leaves the cameras' viewports, the textures'
// mip biases and the anisotropy limits as they were, and the cameras with their computed projections.
Image* CaptureScreenshotImage(int superSize);

// What a super-size capture draws over the cameras of each tile, from a layer above: the GUI's repaint.
struct ScreenshotHooks
{
    void (*RepaintGUI)(); // draws the GUI over the tile the cameras just drew; null draws none
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetScreenshotHooks(const ScreenshotHooks* hooks);
