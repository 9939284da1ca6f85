// The receive side of the virtual board's UART (FLEXCOMM3), for the simulated
// device connected to it.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes arriving on RX: queued in the receive FIFO, then the interrupt runs. Bytes
// that do not fit in the FIFO are lost, as on the chip. Any thread.
void host_uart_receive(const uint8_t *data, size_t len);
