// The storage operations the foundation itself needs: a signed address of a private object.
import { unwrap, type Backend } from '../backend/service';

// A link to the object that stays valid for `seconds`; throws the backend's refusal.
export async function createSignedUrl(client: Backend, bucket: string, path: string, seconds: number): Promise<string> {
  const data = await unwrap(client.storage.from(bucket).createSignedUrl(path, seconds));
  if (!data?.signedUrl) throw new Error('the backend gave no signed URL');
  return data.signedUrl;
}
