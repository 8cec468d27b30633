// The lobby's test sound: 0.7 s of 16-bit mono PCM at 24,000 samples per second, 660 Hz then 880 Hz.
const RATE = 24_000;
const SAMPLES = 16_800;

export function testToneWav(): Uint8Array {
  const bytes = new Uint8Array(44 + SAMPLES * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + SAMPLES * 2, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, RATE, true);
  view.setUint32(28, RATE * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, SAMPLES * 2, true);
  for (let r = 0; r < SAMPLES; r++) {
    const t = r / RATE;
    const f = t < 0.3 ? 660 : 880;
    const envelope = Math.min(1, t * 40) * Math.exp(-4 * (t % 0.35));
    view.setInt16(44 + r * 2, Math.round(Math.sin(2 * Math.PI * f * t) * envelope * 0.35 * 32_767), true);
  }
  return bytes;
}

export function makeTestTone(): string {
  return URL.createObjectURL(new Blob([testToneWav() as BlobPart], { type: 'audio/wav' }));
}
