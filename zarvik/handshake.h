// The headstage programming command and the wait for the headstage's answer.
#pragma once

// Sends the headstage programming command and waits for the '%' answer;
// ends the process on a failed write or after the time-out.
void start_headstage();
