// The window event that opens a member's dialog from anywhere (the search palette, a name in chat).
export const PERSON_EVENT = 'kavix:person';

export function openPerson(userId: string): void {
  window.dispatchEvent(new CustomEvent<string>(PERSON_EVENT, { detail: userId }));
}
