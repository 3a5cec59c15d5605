// The hostile interrupted code of register_probe.S, shared with the checks that use it.
#pragma once

#define PROBE_PATTERN_EAX 0xA1A10001
#define PROBE_PATTERN_EBX 0xB2B20002
#define PROBE_PATTERN_ECX 0xC3C30003
#define PROBE_PATTERN_EDX 0xD4D40004
#define PROBE_PATTERN_ESI 0xE5E50005
#define PROBE_PATTERN_EDI 0xF6F60006
#define PROBE_PATTERN_EBP 0x97970007
#define PROBE_PATTERN_ESP_UPPER 0x5A5A0000
#define PROBE_PATTERN_DS 0x0000
#define PROBE_PATTERN_ES 0xB800
#define PROBE_PATTERN_FS 0x1234
#define PROBE_PATTERN_GS 0xF000
#define PROBE_SOFTWARE_INTERRUPT 0x61

#ifndef __ASSEMBLER__
#include <stdint.h>

// What the registers held after the interrupts, in the order register_probe.S stores them.
struct ProbeRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp;
    uint16_t ds, es, fs, gs, ss, flags;
};

extern "C" {
extern ProbeRegisters probe_registers_after;
// Counted down by the tick handler under test; the probe halts until it is 0.
extern volatile uint16_t probe_ticks_remaining;
// Halts with hostile registers and SS moved up by `stack_paragraph_shift` paragraphs (0 keeps
// our own segment) until probe_ticks_remaining is 0.
void probe_wait_for_ticks(uint16_t stack_paragraph_shift);
// One INT PROBE_SOFTWARE_INTERRUPT from the same hostile state.
void probe_interrupt_on_foreign_stack(uint16_t stack_paragraph_shift);
}
#endif
