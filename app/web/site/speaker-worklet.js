// Plays the emulated PC's speaker: the page hands over 48 kHz samples in chunks, each with the
// index of its first sample in the run's output; this plays them back to back and reports,
// after every other render quantum, which sample it has reached and at which frame of the
// context.
//
// A run starts playing once `prebuffer` samples are queued (the lead the page keeps). When the
// queue runs dry during a run the quantum is filled with silence and counted as an
// underrun; the sound then goes on where it stopped (later, never with a hole in it). A chunk
// marked `slip` starts a key's answer after a long silence: what is still queued is that silence,
// and it is dropped so that the answer is heard at once.
const REPORT_EVERY_QUANTA = 2;

class SpeakerPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;        // the next sample's place in chunks[0]
    this.position = 0;      // the run's index of the next sample to play
    this.playing = false;   // from the first sound on
    this.draining = false;  // the run is over: what is queued is its last sound
    this.prebuffer = 0;
    this.queued = 0;
    this.underruns = 0;
    this.run = 0;           // the page's number for the run being played
    this.quantum = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.type === 'samples') {
      if (message.slip) this.drop(message.first);
      if (this.chunks.length === 0 && !this.playing) this.position = message.first;
      this.chunks.push(message.data);
      this.queued += message.data.length;
      if (message.slip || this.queued >= this.prebuffer) this.playing = true;
    } else if (message.type === 'end') {
      this.playing = true;
      this.draining = true;
    } else if (message.type === 'start') {
      this.drop(0);
      this.playing = false;
      this.draining = false;
      this.prebuffer = message.prebuffer;
      this.run = message.run;
      this.underruns = 0;
    }
  }

  drop(position) {
    this.chunks = [];
    this.offset = 0;
    this.queued = 0;
    this.position = position;
  }

  process(inputs, outputs) {
    const channels = outputs[0];
    const out = channels[0];
    const firstPosition = this.position;
    let written = 0;
    while (this.playing && written < out.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const count = Math.min(out.length - written, chunk.length - this.offset);
      out.set(chunk.subarray(this.offset, this.offset + count), written);
      written += count;
      this.offset += count;
      if (this.offset === chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    this.position += written;
    this.queued -= written;
    if (written < out.length) {
      out.fill(0, written);
      if (this.playing && !this.draining) this.underruns += 1;
    }
    for (let channel = 1; channel < channels.length; channel += 1) channels[channel].set(out);
    // Every other quantum: the page wakes the machine on each report, and half as many wakes
    // halve what the page costs at idle, well within its lead.
    this.quantum += 1;
    if (this.quantum % REPORT_EVERY_QUANTA === 0) {
      this.port.postMessage({
        frame: currentFrame, first: firstPosition, played: written, position: this.position,
        underruns: this.underruns, run: this.run,
      });
    }
    return true;
  }
}

registerProcessor('speaker-player', SpeakerPlayer);
