// glFlush and glFinish: hand what the GL side still holds to the device, then
// let the device submit (glFlush) or submit and wait for idle (glFinish).
#pragma once

struct GLContext;

// Receives the implementation name of a command on entry; does nothing.
void __glTraceEnter(const char* name);

void __glim_Flush();
void __glim_Finish();
void __glimES1_Flush();
void __glimES1_Finish();
void __glimES2_Flush();
void __glimES2_Finish();
void __glexec_Flush();
void __glexec_Finish();
