// The page's front end: the emulated PC (facetalk.js, WebAssembly) on the canvas, its speaker
// through an AudioWorklet, keys from the keyboard or a tap.
//
//   index.html                          real time: the first click or key starts the sound
//   index.html?virtual&time=T&keys=K&shot=S
//                                       virtual time, as `facetalk record --time T --keys K`;
//                                       the canvas shows the screen at emulated second S (at the
//                                       end without shot), window.facetalk.audio() the samples
//
// window.facetalk.status() -> {exitStatus, emulatedSeconds, underruns, keyToSoundMs, ...}
'use strict';

const OUTPUT_RATE_HZ = 48000;
const PROGRAM_RATE_HZ = 19886;  // the voice's rate: the program's middle pitch
const HEARD_SAMPLE_COUNT = 29700;
const LOADED_SAMPLE_COUNT = 50000;
const KEY_TEXT_BUFFER_SIZE = 32;
const SCREEN_WIDTH = 720;
const SCREEN_HEIGHT = 400;
// How far the machine may run ahead of what the worklet has played: it covers the main thread's
// hiccups. A key after a silence does not wait behind it (see page_pacer.hpp), as long as the
// lead and the silence the worklet may drop fit between utterances a key press apart.
const DEFAULT_LEAD_MS = 80;

const parameters = new URLSearchParams(location.search);
const scriptStartMs = performance.now();
const canvas = document.getElementById('screen');
const context2d = canvas.getContext('2d');
const notice = document.getElementById('notice');

const run = {
  exitStatus: null,
  underruns: 0,
  keyToSoundMs: [],
  firstPictureMs: null,   // since the script started
  error: null,
};
let wasm = null;          // the module, once loaded
let audio = null;         // the virtual run's samples
let voiceBytes = null;    // the varkint.dat the program reads

window.facetalk = {
  status() {
    return {
      exitStatus: run.exitStatus,
      emulatedSeconds: wasm ? wasm._facetalk_emulated_seconds() : 0,
      underruns: run.underruns,
      keyToSoundMs: run.keyToSoundMs.slice(),
      firstPictureMs: run.firstPictureMs,
      error: run.error,
    };
  },
  audio() { return audio; },
};

function say(text) { notice.textContent = text; }

function showRgb(rgb) {
  const image = context2d.createImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
  const rgba = image.data;
  for (let from = 0, to = 0; from < rgb.length; from += 3, to += 4) {
    rgba[to] = rgb[from];
    rgba[to + 1] = rgb[from + 1];
    rgba[to + 2] = rgb[from + 2];
    rgba[to + 3] = 255;
  }
  return image;
}

function draw(image) {
  context2d.putImageData(image, 0, 0);
  if (run.firstPictureMs === null) run.firstPictureMs = performance.now() - scriptStartMs;
}

// The largest 4:3 box that fits, in whole device pixels so that the edges stay sharp.
function fitScreen() {
  const box = canvas.parentElement.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const width = Math.floor(Math.min(box.width, box.height * 4 / 3) * ratio) / ratio;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${width * 3 / 4}px`;
}

async function loadModule(page) {
  const module = await createFacetalk({ page });
  module.FS.writeFile('/varkint.dat', voiceBytes);
  return module;
}

async function fetchVoice() {
  const response = await fetch('varkint.dat');
  if (!response.ok) throw new Error(`varkint.dat: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// ---- virtual time -------------------------------------------------------------------------

async function runVirtual() {
  const ignored = () => {};
  wasm = await loadModule({ samples: ignored, answer: ignored, sleeping: ignored, ended: ignored });
  const startSeconds = parameters.has('time') ? Number(parameters.get('time')) : Math.floor(Date.now() / 1000);
  const shotSeconds = parameters.has('shot') ? Number(parameters.get('shot')) : -1;
  if (!Number.isFinite(startSeconds) || !Number.isFinite(shotSeconds)) {
    throw new Error('time and shot must be numbers of seconds');
  }
  const status = await wasm.ccall('facetalk_run_virtual', 'number', ['number', 'string', 'number'],
    [startSeconds, parameters.get('keys') || '', shotSeconds], { async: true });
  if (status === 2 && wasm.UTF8ToString(wasm._facetalk_error()) !== '') {
    run.error = wasm.UTF8ToString(wasm._facetalk_error());
    say(run.error);
  } else {
    const count = wasm._facetalk_audio_count();
    const at = wasm._facetalk_audio() >> 2;
    audio = new Float32Array(wasm.HEAPF32.subarray(at, at + count));
    const shot = wasm._facetalk_shot();
    draw(showRgb(wasm.HEAPU8.subarray(shot, shot + SCREEN_WIDTH * SCREEN_HEIGHT * 3)));
    say(`Virtual run over: ${wasm._facetalk_emulated_seconds().toFixed(3)} s emulated.`);
  }
  run.exitStatus = status;
}

// ---- real time ----------------------------------------------------------------------------

// Code page 437's characters 80h..FFh, the character set of the emulated screen and of DOS.
const CP437_UPPER = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

// One character as code page 437; 0 for none, or one the PC cannot show.
function cp437(text) {
  if (text.length === 0) return 0;
  const code = text.codePointAt(0);
  if (code >= 0x20 && code < 0x7f) return code;
  const upper = CP437_UPPER.indexOf(text);
  return upper < 0 ? 0 : 0x80 + upper;
}

class LivePage {
  constructor(audioContext, node) {
    this.audioContext = audioContext;
    this.node = node;
    this.leadSamples = Math.round(
      (parameters.has('lead') ? Number(parameters.get('lead')) : DEFAULT_LEAD_MS) * OUTPUT_RATE_HZ / 1000);
    this.wakeUp = null;
    this.report = null;      // the worklet's last report
    this.lastKey = null;     // {timeStamp, contextTime} of the last key handed in
    this.awaited = [];       // {key, heardAt}: answers not yet played
    this.runNumber = 0;
    node.port.onmessage = (event) => this.onReport(event.data);
    this.hooks = {
      samples: (data, first, slip) => {
        const copy = new Float32Array(data);
        node.port.postMessage({ type: 'samples', data: copy, first, slip }, [copy.buffer]);
      },
      answer: (heardAt) => { if (this.lastKey) this.awaited.push({ key: this.lastKey, heardAt }); },
      sleeping: (wakeUp) => { this.wakeUp = wakeUp; },
      ended: () => node.port.postMessage({ type: 'end' }),
    };
    requestAnimationFrame(() => this.showDueFrame());
  }

  wake() {
    const wakeUp = this.wakeUp;
    if (wakeUp === null) return;
    this.wakeUp = null;
    wakeUp();
  }

  onReport(report) {
    // Reports still under way from an earlier run speak of its samples, not this one's.
    if (report.run !== this.runNumber) return;
    this.report = report;
    run.underruns = report.underruns;
    const wanted = wasm !== null && wasm._facetalk_played_up_to(report.position);
    const latency = this.audioContext.baseLatency + (this.audioContext.outputLatency || 0);
    while (this.awaited.length > 0 && this.awaited[0].heardAt < report.position) {
      const { key, heardAt } = this.awaited.shift();
      // Played in this quantum or the unreported one before it: the samples run on frame by frame.
      const frame = report.frame + (heardAt - report.first);
      const dueSeconds = frame / OUTPUT_RATE_HZ + latency;
      run.keyToSoundMs.push((dueSeconds - key.contextTime) * 1000);
    }
    if (wanted) this.wake();
  }

  // The run's sample heard at the output now: the worklet's position moved on by the frames
  // rendered since, less what lies between rendering and the loudspeaker.
  heardSampleNow() {
    if (this.report === null) return -1;
    const renderedFrame = this.audioContext.currentTime * OUTPUT_RATE_HZ;
    const latencyFrames = (this.audioContext.baseLatency + (this.audioContext.outputLatency || 0)) * OUTPUT_RATE_HZ;
    return this.report.first + Math.max(0, renderedFrame - this.report.frame) - latencyFrames;
  }

  showDueFrame() {
    if (wasm !== null) {
      // After the run, its last picture whatever the worklet still plays.
      const heard = run.exitStatus === null ? this.heardSampleNow() : Number.MAX_SAFE_INTEGER;
      const rgba = wasm._facetalk_frame_due(heard);
      if (rgba !== 0) {
        const pixels = new Uint8ClampedArray(wasm.HEAPU8.subarray(rgba, rgba + SCREEN_WIDTH * SCREEN_HEIGHT * 4));
        draw(new ImageData(pixels, SCREEN_WIDTH, SCREEN_HEIGHT));
      }
    }
    requestAnimationFrame(() => this.showDueFrame());
  }

  // A key event for the emulated keyboard; true when it meant something to the PC.
  keyEvent(down, code, text, timeStamp, locks = { caps: false, num: false }) {
    if (wasm === null || run.exitStatus !== null) return false;
    wasm.stringToUTF8(code, wasm._facetalk_key_code_buffer(), KEY_TEXT_BUFFER_SIZE);
    const handled = down ? wasm._facetalk_key_down(cp437(text), locks.caps, locks.num) : wasm._facetalk_key_up();
    if (!handled) return false;
    if (down) {
      const sinceKeyMs = performance.now() - timeStamp;
      this.lastKey = { timeStamp, contextTime: this.audioContext.currentTime - sinceKeyMs / 1000 };
    }
    this.wake();
    return true;
  }

  // A key pressed and let go at once (the on-screen Esc, a tap).
  tap(code, text, timeStamp) {
    if (this.keyEvent(true, code, text, timeStamp)) this.keyEvent(false, code, text, timeStamp);
  }

  async start() {
    document.getElementById('again').hidden = true;
    this.restartWhenOver = false;
    wasm.FS.writeFile('/varkint.dat', voiceBytes);
    run.exitStatus = null;
    run.keyToSoundMs = [];
    this.awaited = [];
    this.runNumber += 1;
    this.report = null;
    this.node.port.postMessage({ type: 'start', run: this.runNumber, prebuffer: this.leadSamples });
    say('Press a key: the face speaks. Escape ends.');
    const status = await wasm.ccall('facetalk_run_live', 'number', ['number', 'number'],
      [Math.floor(Date.now() / 1000), this.leadSamples], { async: true });
    run.exitStatus = status;
    if (this.restartWhenOver) {
      this.start();
      return;
    }
    say(status === 0 ? 'The program has ended.' : `The program ended with status ${status}.`);
    document.getElementById('again').hidden = false;
  }

  // The program reads its voice at start: a running program is ended, and the next run speaks
  // with the new one.
  restart() {
    if (!this.started) return;
    if (run.exitStatus === null) {
      this.restartWhenOver = true;
      this.tap('Escape', '', performance.now());
    } else {
      this.start();
    }
  }
}

let live = null;

async function runLive() {
  // The smallest buffers the browser will give (one render quantum): 'interactive' means
  // about 10 ms more between the worklet and the loudspeaker.
  const audioContext = new AudioContext({ sampleRate: OUTPUT_RATE_HZ, latencyHint: 0 });
  await audioContext.audioWorklet.addModule('speaker-worklet.js');
  const node = new AudioWorkletNode(audioContext, 'speaker-player',
    { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
  node.connect(audioContext.destination);
  live = new LivePage(audioContext, node);
  wasm = await loadModule(live.hooks);

  const begin = () => { if (run.exitStatus === null && !live.started) { live.started = true; live.start(); } };
  if (audioContext.state === 'running') {
    begin();
  } else {
    say('Click or press a key to start the sound (the browser asks for a gesture first).');
    const onGesture = async () => {
      window.removeEventListener('pointerdown', onGesture);
      window.removeEventListener('keydown', onGesture, true);
      await audioContext.resume();
      begin();
    };
    window.addEventListener('pointerdown', onGesture);
    window.addEventListener('keydown', onGesture, true);
  }

  // Keys as the PC's keyboard sends them, by place and by the character the layout types; the
  // emulated keyboard repeats a held key, so the browser's repeats are left out.
  const locks = (event) => ({ caps: event.getModifierState('CapsLock'), num: event.getModifierState('NumLock') });
  window.addEventListener('keydown', (event) => {
    if (!live.started || event.metaKey) return;
    if (event.repeat) {
      event.preventDefault();
      return;
    }
    const text = [...event.key].length === 1 ? event.key : '';
    if (live.keyEvent(true, event.code, text, event.timeStamp, locks(event))) event.preventDefault();
  });
  window.addEventListener('keyup', (event) => {
    if (live.started && live.keyEvent(false, event.code, '', event.timeStamp)) event.preventDefault();
  });
  window.addEventListener('blur', () => { if (wasm !== null && wasm._facetalk_release_keys()) live.wake(); });
  canvas.addEventListener('pointerdown', (event) => {
    if (live.started && event.pointerType === 'touch') live.tap('Space', ' ', event.timeStamp);
  });
  document.getElementById('esc').addEventListener('click', (event) => live.tap('Escape', '', event.timeStamp));
  document.getElementById('again').addEventListener('click', () => live.start());
}

// ---- a voice of one's own ----------------------------------------------------------------

// As `facetalk voice` makes it: the mean of the channels, at the program's rate (here the
// browser's resampler), then normalised to unsigned 8 bits by the program's own code.
async function makeVoice(file) {
  const decoder = new OfflineAudioContext(1, 1, OUTPUT_RATE_HZ);
  const decoded = await decoder.decodeAudioData(await file.arrayBuffer());
  const mono = new Float32Array(decoded.length);
  for (let frame = 0; frame < decoded.length; frame += 1) {
    let sum = 0;
    for (let channel = 0; channel < decoded.numberOfChannels; channel += 1) {
      sum += decoded.getChannelData(channel)[frame];
    }
    mono[frame] = sum / decoded.numberOfChannels;
  }
  const uncutLength = Math.round(decoded.length * PROGRAM_RATE_HZ / decoded.sampleRate);
  const length = Math.min(uncutLength, LOADED_SAMPLE_COUNT);
  const resampler = new OfflineAudioContext(1, Math.max(length, 1), PROGRAM_RATE_HZ);
  const monoBuffer = resampler.createBuffer(1, mono.length, decoded.sampleRate);
  monoBuffer.copyToChannel(mono, 0);
  const source = resampler.createBufferSource();
  source.buffer = monoBuffer;
  source.connect(resampler.destination);
  source.start();
  const resampled = (await resampler.startRendering()).getChannelData(0).subarray(0, length);
  const at = wasm._facetalk_buffer(length);
  wasm.HEAPF32.set(resampled, at >> 2);
  const levels = wasm._facetalk_voice_levels(at, length);
  const bytes = new Uint8Array(wasm.HEAPU8.subarray(levels, levels + length));
  let warning = '';
  if (uncutLength > HEARD_SAMPLE_COUNT) {
    warning = ` It lasts ${uncutLength} samples; only the first ${HEARD_SAMPLE_COUNT} are heard` +
      (uncutLength > LOADED_SAMPLE_COUNT ? `, and it was cut to ${LOADED_SAMPLE_COUNT}.` : '.');
  }
  return { bytes, warning };
}

async function useVoice(file) {
  try {
    const { bytes, warning } = await makeVoice(file);
    voiceBytes = bytes;
    const link = document.getElementById('voice-download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.hidden = false;
    window.facetalk.voice = () => bytes;
    if (live !== null) live.restart();
    say(`The voice is now ${file.name}.${warning}`);
  } catch (error) {
    say(`${file.name} could not be made a voice: ${error.message || error}`);
  }
}

function acceptVoiceFiles() {
  const picker = document.getElementById('voice-file');
  picker.addEventListener('change', () => { if (picker.files.length > 0) useVoice(picker.files[0]); });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    if (event.dataTransfer.files.length > 0) useVoice(event.dataTransfer.files[0]);
  });
}

// ---- start --------------------------------------------------------------------------------

async function main() {
  fitScreen();
  window.addEventListener('resize', fitScreen);
  document.getElementById('fullscreen').addEventListener('click', () => {
    const stage = document.getElementById('stage');
    if (document.fullscreenElement) document.exitFullscreen(); else stage.requestFullscreen();
  });
  document.addEventListener('fullscreenchange', fitScreen);
  voiceBytes = await fetchVoice();
  if (parameters.has('virtual')) {
    await runVirtual();
  } else {
    acceptVoiceFiles();
    await runLive();
  }
}

main().catch((error) => {
  run.error = String(error && error.message || error);
  if (run.exitStatus === null) run.exitStatus = 3;
  say(`The emulated PC stopped: ${run.error}`);
});
