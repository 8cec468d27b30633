// A message body cut into plain text, links and mentions. Nothing in a body is ever markup.
export type BodyPart =
  { kind: 'text'; text: string } | { kind: 'link'; text: string } | { kind: 'mention'; text: string; userId: string };

// A longest run from "http://" or "https://" without whitespace or "<", ending before trailing
// punctuation.
const LINK = /https?:\/\/[^\s<]*[^\s<.,;:!?)\]'"]/g;

export function splitLinks(text: string): BodyPart[] {
  const parts: BodyPart[] = [];
  let last = 0;
  for (const m of text.matchAll(LINK)) {
    const at = m.index ?? 0;
    if (at > last) parts.push({ kind: 'text', text: text.slice(last, at) });
    parts.push({ kind: 'link', text: m[0] });
    last = at + m[0].length;
  }
  if (last < text.length) parts.push({ kind: 'text', text: text.slice(last) });
  return parts;
}

// `mentioned`: the mentioned people the directory knows, in the order of the message's mentions.
export function splitBody(body: string, mentioned: readonly { id: string; name: string }[]): BodyPart[] {
  const named = mentioned.filter((p) => p.name);
  const pieces: BodyPart[] = [];
  let rest = body;
  let plain = '';
  while (rest.length > 0) {
    let hit: { id: string; name: string } | undefined;
    if (rest[0] === '@') hit = named.find((p) => rest.startsWith(p.name, 1));
    if (hit) {
      if (plain) {
        pieces.push(...splitLinks(plain));
        plain = '';
      }
      pieces.push({ kind: 'mention', text: `@${hit.name}`, userId: hit.id });
      rest = rest.slice(hit.name.length + 1);
    } else {
      plain += rest[0];
      rest = rest.slice(1);
    }
  }
  if (plain) pieces.push(...splitLinks(plain));
  return pieces;
}
